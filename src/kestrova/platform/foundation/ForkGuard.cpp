#include "kestrova/platform/foundation/ForkGuard.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrova::platform::fork_guard {

namespace {

// Registered once per static object, so a fixed table: added to without a lock, as a fork may
// come from any thread while a registration is under way (one not complete by then is skipped:
// its lock is brand new).
struct Entry {
    Rank rank = Rank::writer;
    Handlers handlers;
    std::atomic<bool> ready{false};
};
constexpr std::size_t kCapacity = 32;
std::array<Entry, kCapacity> entries;  // constant-initialised: usable before any constructor
std::atomic<std::size_t> used{0};
// The entries whose `prepare` ran for the fork under way on this thread: the same ones, and only
// they, are let go after it.
thread_local std::uint32_t prepared = 0;
static_assert(kCapacity <= 32);

constexpr Rank kRanks[] = {Rank::writer, Rank::queues, Rank::leaf};

void prepare() {
    const std::size_t count = std::min(used.load(), kCapacity);
    prepared = 0;
    for (Rank rank : kRanks) {
        for (std::size_t i = 0; i < count; ++i) {
            Entry& e = entries[i];
            if (e.rank != rank || !e.ready.load()) continue;
            if (e.handlers.prepare) e.handlers.prepare(e.handlers.context);
            prepared |= std::uint32_t{1} << i;
        }
    }
}

// After the fork: the inner ranks let go first.
template <void (*Handlers::*which)(void*)>
void release() {
    for (auto rank = std::rbegin(kRanks); rank != std::rend(kRanks); ++rank) {
        for (std::size_t i = kCapacity; i-- > 0;) {
            Entry& e = entries[i];
            if ((prepared & (std::uint32_t{1} << i)) && e.rank == *rank && e.handlers.*which) {
                (e.handlers.*which)(e.handlers.context);
            }
        }
    }
}

}  // namespace

void add(Rank rank, Handlers handlers) {
    static const bool installed = [] {
        pthread_atfork(prepare, release<&Handlers::parent>, release<&Handlers::child>);
        return true;
    }();
    (void)installed;
    const std::size_t slot = used.fetch_add(1);
    if (slot >= kCapacity) {
        std::fprintf(stderr,
                     "Kestrova: more locks kept safe across a fork than there is room for\n");
        std::abort();
    }
    entries[slot].rank = rank;
    entries[slot].handlers = handlers;
    entries[slot].ready.store(true);
}

void guard(Rank rank, std::mutex& lock) {
    const auto take = [](void* m) { static_cast<std::mutex*>(m)->lock(); };
    const auto let = [](void* m) { static_cast<std::mutex*>(m)->unlock(); };
    add(rank, Handlers{take, let, let, &lock});
}

namespace {
#ifndef NDEBUG
// The ranks of the `Mutex` locks this thread holds, in the order taken. A fixed array, not a
// vector: a forked child keeps no trace of another thread's thread-local storage, so what such a
// list allocated would be memory nobody can reach (a leak checker reports it), and it needs no
// clean-up at the thread's end.
struct HeldRanks {
    static constexpr std::size_t capacity = 16;  // locks are nested a few deep at most
    std::array<Rank, capacity> ranks{};
    std::size_t count = 0;

    const Rank* begin() const { return ranks.data(); }
    const Rank* end() const { return ranks.data() + count; }
    bool empty() const { return count == 0; }
    Rank back() const { return ranks[count - 1]; }
    void push(Rank rank) {
        if (count == capacity) {
            std::fprintf(stderr, "Kestrova: more than %zu ranked locks held at once\n", capacity);
            std::abort();
        }
        ranks[count++] = rank;
    }
    // Lets go of the latest hold of `rank`.
    void pop(Rank rank) {
        for (std::size_t i = count; i-- > 0;) {
            if (ranks[i] == rank) {
                for (std::size_t j = i; j + 1 < count; ++j) ranks[j] = ranks[j + 1];
                --count;
                return;
            }
        }
    }
};
thread_local HeldRanks held;

const char* nameOf(Rank rank) {
    switch (rank) {
        case Rank::writer:
            return "writer";
        case Rank::queues:
            return "queues";
        case Rank::leaf:
            return "leaf";
    }
    return "?";
}
#endif
}  // namespace

Mutex::Mutex(Rank rank) : rank_(rank) {
    guard(rank, mutex_);
}

void Mutex::lock() {
#ifndef NDEBUG
    for (Rank other : held) {
        if (other >= rank_) {
            std::fprintf(stderr,
                         "Kestrova: a lock of rank \"%s\" taken while one of rank \"%s\" is held; "
                         "a fork could wait for ever\n",
                         nameOf(rank_), nameOf(other));
            std::abort();
        }
    }
#endif
    mutex_.lock();
#ifndef NDEBUG
    held.push(rank_);
#endif
}

void Mutex::unlock() {
#ifndef NDEBUG
    held.pop(rank_);
#endif
    mutex_.unlock();
}

void assertNoneHeld(const char* what) {
#ifndef NDEBUG
    if (!held.empty()) {
        std::fprintf(stderr,
                     "Kestrova: %s while holding a lock of rank \"%s\"; a fork could wait "
                     "for ever\n",
                     what, nameOf(held.back()));
        std::abort();
    }
#else
    (void)what;
#endif
}

}  // namespace kestrova::platform::fork_guard
