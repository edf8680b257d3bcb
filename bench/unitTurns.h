#pragma once
// Two pieces of work timed in turns, so that a change in the machine's load
// during the run falls on both alike: the fair way to state a speed-up on a
// shared machine.

#include <functional>
#include <string>
#include <vector>

namespace pelmora::bench {

// Median wall-clock seconds of each, and the spread of the per-round
// ratios candidate / reference.
struct TTurns {
    double Reference = 0, Candidate = 0;
    double LeastRatio = 0, MostRatio = 0;
    double SpeedUp() const { return Reference / Candidate; }
    double Ratio() const { return Candidate / Reference; }
};

// Runs reference once and then candidate `candidateRuns` times, `rounds`
// times over; `prepare`, when given, runs untimed before every run.
TTurns TimeInTurns(int rounds, int candidateRuns, const std::function<void()>& reference,
                   const std::function<void()>& candidate, const std::function<void()>& prepare = {});

// What a program run took: wall-clock and CPU seconds (user and system,
// every thread) and its peak resident memory.
struct TProgramUsage {
    double Seconds = 0, CpuSeconds = 0;
    double PeakBytes = 0;
};

// Runs `program` with `arguments` and waits for it, its output thrown away;
// throws std::runtime_error unless it exits with 0.
TProgramUsage RunProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace pelmora::bench
