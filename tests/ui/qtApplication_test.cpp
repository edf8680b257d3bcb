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
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        // The windows' undo journals go to the cache folder.
        qputenv("XDG_CACHE_HOME", (config_.path() + QStringLiteral("/cache")).toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "pelmora_tests";
    char* argv_[2] = {name_, nullptr};
    QTemporaryDir config_;
    std::unique_ptr<QApplication> application_;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TQtApplication);

} // namespace

// The meta-object of the helpers' URL recorder.
#include "moc_uiTestHelpers.cpp"
