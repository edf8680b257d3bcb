#pragma once
// Small helpers shared by the tests: a scratch folder, a fixture written and
// read back, a lowered file size limit, a write killed part way, the check
// that a write stayed in its byte range, the command line run in process,
// and the sample files.

#include "app/unitCli.h"
#include "containers/unitDictionary.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

inline TCliRun RunCliCaptured(const std::vector<std::string>& args, const TCliTerminal& terminal = {})
{
    std::ostringstream out, err;
    TCliRun run;
    run.Status = RunCli(args, out, err, terminal);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

using fixtures::FilesIn;

// Makes the process's Qt application once, for tests of what needs an
// event loop (file watches, timers, child processes).
inline void NeedCoreApplication()
{
    static int argc = 1;
    static char name[] = "pelmora_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// `fixture` written to `path`, then read back as the program reads it.
inline TDictionary WrittenDictionary(const fixtures::TFixtureDictionary& fixture, const std::string& path)
{
    TDictionary dict;
    dict.FileName = path;
    fixtures::WriteFile(path, fixtures::WriteDictionary(fixture));
    ReadDict(dict);
    return dict;
}

// While it lives, files this process writes may grow to `bytes` at most: a
// write past that fails (SIGXFSZ is ignored) instead of ending the process,
// as on a full disk. Nothing may be printed while the limit holds.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(std::size_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved_;
        tight.rlim_cur = rlim_t(bytes);
        applied_ = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~TFileSizeLimit()
    {
        if (!applied_) return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Applied() const { return applied_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool applied_ = false;
};

// True in a build with AddressSanitizer, whose own mappings grow with
// what was freed: an address-space bound there says nothing about the code.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs `body` in a child process that may take at most `extraBytes` of
// address space beyond what it has when it starts (no bound under
// AddressSanitizer); the child's exit status (the value `body` returns),
// or -1 when it died otherwise. An allocation the bound refuses throws,
// which gives 98. Nothing is printed in the child.
inline int RunWithMemoryBound(std::size_t extraBytes, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t bound = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(extraBytes);
        const rlimit limit{bound, bound};
        int status = 99;
        if (kAddressSanitizer || ::setrlimit(RLIMIT_AS, &limit) == 0) {
            try {
                status = body();
            } catch (...) {
                status = 98;
            }
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs `run` in a child killed at its `stopAt`-th step (a write's Step
// hook); true when it finished without reaching it.
inline bool RunKilledAt(int stopAt, const std::function<void(const std::function<void(const char*)>&)>& run)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int step = 0;
        try {
            run([&](const char*) {
                if (step++ == stopAt) std::raise(SIGKILL);
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << status;
    return WIFEXITED(status);
}

// Exactly bytes [begin, end) of a file differ between `before` and `after`:
// nothing outside them changed, and something inside did.
inline void ExpectOnlyRangeChanged(const fixtures::TBytes& before, const fixtures::TBytes& after, std::size_t begin,
                                   std::size_t end)
{
    ASSERT_EQ(fixtures::ChangeOutside(before, after, begin, end), "");
    EXPECT_FALSE(std::equal(after.begin() + std::ptrdiff_t(begin), after.begin() + std::ptrdiff_t(end),
                            before.begin() + std::ptrdiff_t(begin)));
}

// A dictionary of `count` opaque 8x8 32-bit textures "grey0", "grey1" ...,
// texture i all of grey 20 * i + 20: where each lands in a picture shows by
// its colour.
inline fixtures::TFixtureDictionary GreyDictionary(int count)
{
    fixtures::TFixtureDictionary dict;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t grey = std::uint8_t(20 * i + 20);
        fixtures::TBytes bgra;
        for (int p = 0; p < 64; ++p) bgra.insert(bgra.end(), {grey, grey, grey, 255});
        dict.Textures.push_back(fixtures::MakeRaw32Texture("grey" + std::to_string(i), 8, 8, bgra));
    }
    return dict;
}

// Writes a dictionary of `textures` (every other field as the fixture
// writer's default) to `path` and returns the path, as the session's and
// the window's tests name their files.
inline QString WriteDict(const QString& path, const std::vector<fixtures::TFixtureTexture>& textures)
{
    fixtures::TFixtureDictionary dict;
    dict.Textures = textures;
    fixtures::WriteFile(path.toStdString(), fixtures::WriteDictionary(dict));
    return path;
}

inline std::string SamplePath(const std::string& relative) { return std::string(PELMORA_SAMPLES_DIR) + "/" + relative; }

// Skips the current test when the real sample files are not here.
#define PELMORA_REQUIRE_SAMPLES()                                                                  \
    do {                                                                                           \
        if (!std::filesystem::exists(PELMORA_SAMPLES_DIR)) GTEST_SKIP() << "no sample files here"; \
    } while (0)

} // namespace pelmora::testing
