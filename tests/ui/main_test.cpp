// The window program's own command line: --version, --lang and what it
// refuses, run as the real program.

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct TCommandLineCase {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    QString Output;     // standard output, exactly; null: not checked
    QString ErrorPart;  // a piece of standard error; empty: not checked
};

// None of these needs a display: they answer before any window machinery
// starts, so they run here without one.
TEST(PelmoraCommandLine, VersionHelpAndRefusedOptionsWithoutADisplay)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) noDisplay.remove(QString::fromLatin1(name));
    const TCommandLineCase cases[] = {
        {"version", {QStringLiteral("--version")}, 0, QStringLiteral("pelmora 1.0b\n"), {}},
        {"help", {QStringLiteral("--help")}, 0, {}, {}},
        {"unknown language", {QStringLiteral("--lang"), QStringLiteral("de")}, 2, {}, QStringLiteral("--lang takes en or ru")},
        {"language without value", {QStringLiteral("--lang")}, 2, {}, QStringLiteral("lang")},
        {"unknown option", {QStringLiteral("--bogus")}, 2, {}, QStringLiteral("bogus")},
    };
    for (const TCommandLineCase& row : cases) {
        SCOPED_TRACE(row.Name);
        QProcess program;
        program.setProcessEnvironment(noDisplay);
        program.start(QStringLiteral(PELMORA_APP), row.Arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), row.ExitCode);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        if (!row.Output.isNull()) {
            EXPECT_EQ(output, row.Output);
        }
        if (QString(row.Name) == QLatin1String("help")) {
            EXPECT_TRUE(output.startsWith(QStringLiteral("Usage: "))) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("--lang"))) << output.toStdString();
        }
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(row.ErrorPart));
    }
}

} // namespace
