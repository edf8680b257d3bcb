#pragma once
// Small helpers shared by the tests: a scratch folder and the sample files.

#include "app/unitCli.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pelmora::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TTempDir {
public:
    TTempDir() : path_(fixtures::MakeScratchFolder("pelmora-test")) {}
    ~TTempDir() { std::filesystem::remove_all(path_); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// What one in-process run of the command line printed and returned.
struct TCliRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

inline TCliRun RunCliCaptured(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    TCliRun run;
    run.Status = RunCli(args, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// Every regular file below `folder`, as paths relative to it.
inline std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

inline std::string SamplePath(const std::string& relative) { return std::string(PELMORA_SAMPLES_DIR) + "/" + relative; }

// Skips the current test when the real sample files are not here.
#define PELMORA_REQUIRE_SAMPLES()                                                                  \
    do {                                                                                           \
        if (!std::filesystem::exists(PELMORA_SAMPLES_DIR)) GTEST_SKIP() << "no sample files here"; \
    } while (0)

} // namespace pelmora::testing
