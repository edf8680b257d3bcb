#include "app/unitLargePages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pelmora {
namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
// Allocations up to this come from the heap (the allocator's own limit for
// that on 64-bit systems); larger ones get mappings of their own.
constexpr int kHeapLimit = 32 << 20;
// How much the heap grows by at once: address space only, backed as it is
// touched.
constexpr std::size_t kHeapReserve = std::size_t(256) << 20;
// The allocator's own padding, for any growth after the reserve.
constexpr int kDefaultTopPad = 128 << 10;

std::uintptr_t RoundUp(std::uintptr_t at) { return (at + kLargePage - 1) & ~(kLargePage - 1); }
std::uintptr_t RoundDown(std::uintptr_t at) { return at & ~(kLargePage - 1); }

} // namespace

void PreferLargePages()
{
    if (mallopt(M_MMAP_THRESHOLD, kHeapLimit) == 0 || mallopt(M_TRIM_THRESHOLD, 2 * int(kHeapReserve)) == 0 ||
        mallopt(M_TOP_PAD, int(kHeapReserve)) == 0)
        return;
    // One allocation the heap cannot hold yet makes it grow by the reserve;
    // the grown part is then marked for large pages. Freed, it stays there.
    void* probe = std::malloc(kLargePage);
    // Later growth asks for what it needs again: where the address space
    // is limited, a reserve asked for each time would make it fail.
    mallopt(M_TOP_PAD, kDefaultTopPad);
    if (!probe) return;
    const auto from = reinterpret_cast<std::uintptr_t>(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only when the probe lies in the grown heap: where the heap could not
    // grow, the allocator maps memory elsewhere and nothing is marked.
    if (from < end && end - from >= kHeapReserve)
        madvise(reinterpret_cast<void*>(RoundUp(from)), RoundDown(end) - RoundUp(from), MADV_HUGEPAGE);
    std::free(probe);
}

} // namespace pelmora
