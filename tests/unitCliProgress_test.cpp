// The progress line of long commands: its text, when it is drawn and
// cleared, and that export and import draw it on a terminal only.

#include "app/unitCli.h"
#include "app/unitCliProgress.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <sstream>

namespace pelmora {
namespace {

using testing::GreyDictionary;
using testing::RunCliCaptured;
using testing::TTempDir;

constexpr const char* kClear = "\r\033[K";

std::string Drawn(const std::string& text) { return "\r" + text + "\033[K"; }

TEST(ProgressText, CountPercentAndTimeLeft)
{
    struct TCase {
        std::int64_t Done, Total;
        double Elapsed;
        const char* Expected;
    };
    const TCase cases[] = {
        {0, 7876, 0.0, "import: 0/7876 (0%)"},
        {1234, 7876, 0.9, "import: 1234/7876 (15%)"},            // under a second: no estimate yet
        {1234, 7876, 9.0, "import: 1234/7876 (15%), 0:49 left"}, // 48.4 s, rounded up
        {1, 3, 1800.0, "import: 1/3 (33%), 1:00:00 left"},
        {7876, 7876, 11.0, "import: 7876/7876 (100%)"},
        {9, 5, 2.0, "import: 5/5 (100%)"}, // more steps than counted: never past the end
        {0, 0, 2.0, "import: 0/0 (100%)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(TProgressLine::Text("import", c.Done, c.Total, c.Elapsed), c.Expected);
    }
}

TEST(ProgressLine, QuietAtFirstThenRedrawnInPlaceAndClearedForMessages)
{
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "no terminal");
        double now = 100;
        std::ostringstream err;
        std::string expected;
        {
            TProgressLine line(err, terminal, [&now] { return now; });
            line.Begin("export", 100);
            now = 100.4;
            line.Advance(); // too soon: quick work shows nothing
            EXPECT_EQ(err.str(), "");
            now = 100.6;
            line.Advance();
            if (terminal) expected += Drawn("export: 2/100 (2%)");
            now = 100.65;
            line.Advance(); // drawn a moment ago
            EXPECT_EQ(err.str(), expected);
            now = 102;
            line.Advance(2);
            if (terminal) expected += Drawn("export: 5/100 (5%), 0:38 left");
            line.Err() << "a.png: file exists, kept\n";
            expected += (terminal ? kClear : "") + std::string("a.png: file exists, kept\n");
            line.Advance(); // back at once below the message
            if (terminal) expected += Drawn("export: 6/100 (6%), 0:32 left");
            EXPECT_EQ(err.str(), expected);
        }
        if (terminal) expected += kClear; // gone when the work is
        EXPECT_EQ(err.str(), expected);
    }
}

// A clock a second later at every look, so that every step is drawn.
TCliTerminal Terminal()
{
    auto seconds = std::make_shared<double>(0);
    return {true, [seconds] { return *seconds += 1; }};
}

// The last line drawn before `err`'s end, "" when none was.
std::string LastLine(const std::string& err)
{
    const std::size_t end = err.rfind("\033[K\r\033[K");
    if (end == std::string::npos) return "";
    return err.substr(err.rfind('\r', end) + 1, end - err.rfind('\r', end) - 1);
}

TEST(CliProgress, ExportAndImportDrawOnATerminalOnly)
{
    TTempDir dir;
    const std::string img = dir.File("game.img");
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({
        {"a.txd", fixtures::WriteDictionary(GreyDictionary(2))},
        {"b.txd", fixtures::WriteDictionary(GreyDictionary(3))},
    });
    fixtures::WriteFile(img, archive.Img);
    fixtures::WriteFile(dir.File("game.dir"), archive.Dir);
    const std::vector<std::string> exportArgs = {"export", img, "--as", "png", "--out", dir.File("ex"), "--force"};

    const auto plain = RunCliCaptured(exportArgs);
    ASSERT_EQ(plain.Status, kExitOk) << plain.Err;
    EXPECT_EQ(plain.Err, "");
    const auto shown = RunCliCaptured(exportArgs, Terminal());
    ASSERT_EQ(shown.Status, kExitOk) << shown.Err;
    EXPECT_EQ(shown.Out, plain.Out);
    EXPECT_EQ(shown.Err.find('\n'), std::string::npos) << shown.Err; // one line, redrawn
    EXPECT_NE(shown.Err.find(Drawn("export: 1/5 (20%), 0:04 left")), std::string::npos) << shown.Err;
    EXPECT_EQ(LastLine(shown.Err), "export: 5/5 (100%)") << shown.Err; // both entries counted

    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(dir.File("ex/b/grey1.png"))));
    const auto json = RunCliCaptured({"import", img, "--from", dir.File("ex"), "--dry-run", "--json"}, Terminal());
    ASSERT_EQ(json.Status, kExitOk) << json.Err;
    EXPECT_EQ(json.Err, "");
    const auto imported = RunCliCaptured({"import", img, "--from", dir.File("ex")}, Terminal());
    ASSERT_EQ(imported.Status, kExitOk) << imported.Err;
    EXPECT_NE(imported.Err.find(Drawn("import: 5/5 (100%)")), std::string::npos) << imported.Err;
    EXPECT_NE(imported.Err.find(Drawn("writing: 1/1 (100%)")), std::string::npos) << imported.Err;
    EXPECT_EQ(imported.Err.substr(imported.Err.size() - 4), kClear);
    EXPECT_NE(imported.Out.find("1 replaced, 4 unchanged"), std::string::npos) << imported.Out;

    // A rewritten entry counts the parts written too: its new dictionary
    // in its sectors.
    QImage big(16, 16, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString(dir.File("ex/b/grey1.png"))));
    const auto resized = RunCliCaptured({"import", img, "--from", dir.File("ex"), "--resize"}, Terminal());
    ASSERT_EQ(resized.Status, kExitOk) << resized.Err;
    EXPECT_EQ(resized.Err.find("writing: 0/0"), std::string::npos) << resized.Err;
    EXPECT_NE(resized.Err.find(Drawn("writing: 1/1 (100%)")), std::string::npos) << resized.Err;
}

} // namespace
} // namespace pelmora
