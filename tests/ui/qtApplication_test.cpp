// One QApplication for every widget test of pelmora_ui_tests, created before
// the first test runs. Without a display the tests draw offscreen. What the
// window remembers goes to a scratch folder, never the user's own settings.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TQtApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ASSERT_TRUE(FConfig.isValid());
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FConfig.path());
        FApplication = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "pelmora_tests";
    char* FArgv[2] = {FName, nullptr};
    QTemporaryDir FConfig;
    std::unique_ptr<QApplication> FApplication;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TQtApplication);

} // namespace

// The meta-object of the helpers' URL recorder.
#include "moc_uiTestHelpers.cpp"
