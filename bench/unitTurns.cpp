#include "unitTurns.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace pelmora::bench {
namespace {

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

TTurns TimeInTurns(int rounds, int candidateRuns, const std::function<void()>& reference,
                   const std::function<void()>& candidate, const std::function<void()>& prepare)
{
    const auto timed = [&](const std::function<void()>& work) {
        if (prepare) prepare();
        return Seconds(work);
    };
    std::vector<double> references, candidates, ratios;
    for (int round = 0; round < rounds; ++round) {
        references.push_back(timed(reference));
        std::vector<double> these;
        for (int run = 0; run < candidateRuns; ++run) these.push_back(timed(candidate));
        ratios.push_back(Median(these) / references.back());
        candidates.insert(candidates.end(), these.begin(), these.end());
    }
    const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
    return {Median(references), Median(candidates), *least, *most};
}

TProgramUsage RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child's peak starts from ours: it runs in this process's memory
    // until its exec (posix_spawn is a vfork), and the kernel keeps the
    // larger peak. Give back what is free, and start our own peak afresh
    // from what we hold now, so that an input built in memory before does
    // not stand for the program's.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int fault = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own usage; RUSAGE_CHILDREN would keep the
    // largest peak of every child so far.
    if (fault != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed");
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) * 1024};
}

} // namespace pelmora::bench
