#include "kestrova/platform/foundation/ThreadMemory.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>

// Provided by the sanitizers' run-time when the program is built with a leak checker.
extern "C" void __lsan_register_root_region(const void* begin, std::size_t size)
    __attribute__((weak));

namespace kestrova::platform::thread_memory {

namespace {

// A fixed table, claimed slot by slot without a lock: a fork may come at any moment, and the
// child reads it on its only thread.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<const void*> begin{nullptr};
    std::atomic<std::size_t> size{0};
};
std::array<Slot, 64> slots;  // constant-initialised
thread_local Slot* mine = nullptr;

}  // namespace

void noteThisThread() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known) return;
    for (Slot& slot : slots) {
        bool expected = false;
        if (slot.used.compare_exchange_strong(expected, true)) {
            slot.begin.store(low);
            slot.size.store(size);
            mine = &slot;
            return;
        }
    }
    // More workers than slots: this one's memory is not kept for a leak checker.
}

void forgetThisThread() {
    if (!mine) return;
    mine->size.store(0);
    mine->begin.store(nullptr);
    mine->used.store(false);
    mine = nullptr;
}

void keepParentsReachable() {
    if (!__lsan_register_root_region) return;
    for (Slot& slot : slots) {
        const void* begin = slot.begin.load();
        const std::size_t size = slot.size.load();
        if (&slot == mine || !slot.used.load() || !begin || size == 0) continue;  // the forker
        __lsan_register_root_region(begin, size);
        // The child's own threads use the table from now on.
        slot.size.store(0);
        slot.begin.store(nullptr);
        slot.used.store(false);
    }
}

}  // namespace kestrova::platform::thread_memory
