#include "app/unitLargePages.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <linux/mman.h>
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

// Set once the heap is marked: from then on buffers of a large page or
// more start on a large page's boundary (see operator new below).
std::atomic<bool> gAlignLargeBuffers{false};

void* Allocate(std::size_t size)
{
    if (size >= kLargePage && gAlignLargeBuffers.load(std::memory_order_relaxed))
        return std::aligned_alloc(kLargePage, RoundUp(size));
    return std::malloc(size == 0 ? 1 : size);
}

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
    if (from < end && end - from >= kHeapReserve) {
        gAlignLargeBuffers = madvise(reinterpret_cast<void*>(RoundUp(from)), RoundDown(end) - RoundUp(from),
                                     MADV_HUGEPAGE) == 0;
        // The allocator wrote a header just past the probe, and a stretch
        // with a page touched gets no large page at a fault: that stretch
        // is made one now. Where the system cannot, it stays on 4 KiB
        // pages, as before.
        madvise(reinterpret_cast<void*>(RoundDown(from + kLargePage)), kLargePage, MADV_COLLAPSE);
    }
    std::free(probe);
}

} // namespace pelmora

// The program's own allocation functions (the other forms of new and
// delete come to these). A large page is backed at its first touch
// only while nothing else in its 2 MiB has been touched: a picture's
// buffer that began in a stretch of the heap where small allocations live
// faulted in its first part 4 KiB at a time, a third of its pages.
void* operator new(std::size_t size)
{
    for (;;) {
        if (void* memory = pelmora::Allocate(size)) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

// The standard library's nothrow form comes to the one above by itself; a
// sanitizer's runtime replaces that form with its own, whose memory the
// delete below would then free, so it is defined here too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
