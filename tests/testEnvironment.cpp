// What every core test runs in: the user's data folder, where the undo
// journal key is made, is a scratch folder, never the real one. Programs
// the tests start inherit it.

#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class TScratchDataHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_ = pelmora::fixtures::MakeScratchFolder("pelmora-data");
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

private:
    std::string folder_;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TScratchDataHome);

} // namespace

// The contact sheet's captions go through fontconfig, which keeps part of
// its configuration to the end of the process without freeing it: not a
// leak of ours for LeakSanitizer to report. (Read only by the sanitizer
// runtime; without one nothing calls it.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
