#include "unitTurns.h"

#include <algorithm>
#include <chrono>
#include <vector>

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
                   const std::function<void()>& candidate)
{
    std::vector<double> references, candidates;
    for (int round = 0; round < rounds; ++round) {
        references.push_back(Seconds(reference));
        for (int run = 0; run < candidateRuns; ++run) candidates.push_back(Seconds(candidate));
    }
    return {Median(references), Median(candidates)};
}

} // namespace pelmora::bench
