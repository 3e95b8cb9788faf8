/*
 * Replaces the global operator new and delete of the whole binary so that the memory held by C++
 * allocations can be measured. The new forms go through one allocating function that adds the
 * block's size to a running total and raises a high-water mark; the delete forms go through one
 * function that subtracts it. A measurement sets the mark to the current total, runs the work and
 * reports how far the mark rose. Both counters are process-wide and atomic, so other threads'
 * allocations during the work count too.
 */
#include "kestrova/records/AllocationPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes held by live C++ allocations, and the most held since the last reset. Every block is
// counted at its usable size, the same at allocation and release.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// Returns null on failure and leaves the counters alone. Only alignments above the default go to
// aligned_alloc, with the size rounded up to a multiple of the alignment: 100 bytes at 64 become
// 163 / 64 * 64 = 128.
void* take(std::size_t size, std::size_t alignment = 0) {
    // malloc may answer a zero size with null, which takeOrThrow would take for a failure.
    if (size == 0) size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (!p) return nullptr;
    // fetch_add gives the total before the addition, so the block's size is added again to get the
    // total that includes it.
    const std::size_t now = live.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends when this total is stored or another thread
    // has already stored one at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void give(void* p) noexcept {
    if (!p) return;
    // The size has to be read while the block is still allocated, so this comes before free.
    live.fetch_sub(::malloc_usable_size(p));
    std::free(p);
}

void* takeOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = take(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return takeOrThrow(size);
}
void* operator new[](std::size_t size) {
    return takeOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return takeOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return takeOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
// The size passed in is ignored, because the total was raised by the usable size, which may be
// larger than the size requested.
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    give(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give(p);
}

namespace kestrova::testing {

// Memory freed by the work makes room below the starting total: with 1000 bytes live, freeing 200
// and then allocating 150 never passes 1000 and gives 0.
std::size_t allocationPeakOf(const std::function<void()>& work) {
    const std::size_t before = live.load();
    peak.store(before);
    work();
    const std::size_t most = peak.load();
    return most > before ? most - before : 0;
}

}  // namespace kestrova::testing
