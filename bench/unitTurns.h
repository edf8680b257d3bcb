#pragma once
// Two pieces of work timed in turns, so that a change in the machine's load
// during the run falls on both alike: the fair way to state a speed-up on a
// shared machine.

#include <functional>

namespace pelmora::bench {

// Median wall-clock seconds of each.
struct TTurns {
    double Reference = 0, Candidate = 0;
    double SpeedUp() const { return Reference / Candidate; }
};

// Runs reference once and then candidate `candidateRuns` times, `rounds`
// times over.
TTurns TimeInTurns(int rounds, int candidateRuns, const std::function<void()>& reference,
                   const std::function<void()>& candidate);

} // namespace pelmora::bench
