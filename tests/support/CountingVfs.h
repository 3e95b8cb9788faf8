#pragma once
// For tests and benchmarks only: SQLite's default file layer, wrapped so that it counts the times
// a file is forced to the disk, can make every write fail (a full or failing disk) and can make
// a force or a read slow (a cheap phone's flash). Installed
// as SQLite's default before main, so the stores' connection goes through it unchanged.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace test_support::counting_vfs {

struct File {
    sqlite3_file base;  // first: SQLite sees a File as a sqlite3_file
    sqlite3_file* real;
};

struct State {
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    std::atomic<std::uint64_t> syncs{0};
    std::atomic<std::uint64_t> bytesRead{0};  // asked of the files, by every read
    std::atomic<bool> writesFail{false};
    std::atomic<std::int64_t> syncDelayMs{0};
    std::atomic<std::int64_t> readStallMs{0};
    std::atomic<int> readsToStall{0};
    std::atomic<bool> holdReads{false};  // the next read waits until they are released
    std::atomic<bool> readHeld{false};   // a read waits there now
    // While set, a stalled read's time is this clock's (a test's), not the wall's; `stallUntil`
    // is when on it the read under way goes on (negative: none waits).
    std::mutex clockMutex;
    std::function<double()> stallClock;
    std::atomic<double> stallUntil{-1};
};
inline State& state() {
    static State s;
    return s;
}

inline sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

#define KESTROVA_FORWARD(name, signature, call)      \
    inline int forward##name signature {             \
        return realOf(file)->pMethods->x##name call; \
    }
KESTROVA_FORWARD(Truncate, (sqlite3_file * file, sqlite3_int64 size), (realOf(file), size))
KESTROVA_FORWARD(FileSize, (sqlite3_file * file, sqlite3_int64* size), (realOf(file), size))
KESTROVA_FORWARD(Lock, (sqlite3_file * file, int level), (realOf(file), level))
KESTROVA_FORWARD(Unlock, (sqlite3_file * file, int level), (realOf(file), level))
KESTROVA_FORWARD(CheckReservedLock, (sqlite3_file * file, int* out), (realOf(file), out))
KESTROVA_FORWARD(FileControl, (sqlite3_file * file, int op, void* arg), (realOf(file), op, arg))
KESTROVA_FORWARD(SectorSize, (sqlite3_file * file), (realOf(file)))
KESTROVA_FORWARD(DeviceCharacteristics, (sqlite3_file * file), (realOf(file)))
KESTROVA_FORWARD(ShmMap, (sqlite3_file * file, int i, int size, int extend, void volatile** p),
                 (realOf(file), i, size, extend, p))
KESTROVA_FORWARD(ShmLock, (sqlite3_file * file, int offset, int n, int flags),
                 (realOf(file), offset, n, flags))
KESTROVA_FORWARD(ShmUnmap, (sqlite3_file * file, int deleteFlag), (realOf(file), deleteFlag))
#undef KESTROVA_FORWARD

inline void forwardShmBarrier(sqlite3_file* file) {
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}
inline void stall(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
inline void stallRead(std::int64_t ms) {
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(state().clockMutex);
        clock = state().stallClock;
    }
    if (!clock || ms <= 0) return stall(ms);
    const double until = clock() + static_cast<double>(ms) / 1000;
    state().stallUntil.store(until);
    while (clock() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state().stallUntil.store(-1);
}
inline int slowRead(sqlite3_file* file, void* bytes, int n, sqlite3_int64 offset) {
    int left = state().readsToStall.load(std::memory_order_relaxed);
    while (left > 0 && !state().readsToStall.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) stallRead(state().readStallMs.load(std::memory_order_relaxed));
    if (state().holdReads.load()) {
        state().readHeld.store(true);
        while (state().holdReads.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state().readHeld.store(false);
    }
    state().bytesRead.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    return realOf(file)->pMethods->xRead(realOf(file), bytes, n, offset);
}
inline int countingSync(sqlite3_file* file, int flags) {
    state().syncs.fetch_add(1, std::memory_order_relaxed);
    stall(state().syncDelayMs.load(std::memory_order_relaxed));
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}
inline int failingWrite(sqlite3_file* file, const void* bytes, int n, sqlite3_int64 offset) {
    if (state().writesFail.load(std::memory_order_relaxed)) return SQLITE_IOERR_WRITE;
    return realOf(file)->pMethods->xWrite(realOf(file), bytes, n, offset);
}
inline int countingClose(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    sqlite3_free(real);
    return rc;
}
inline int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                        int* out) {
    State& s = state();
    auto* counting = reinterpret_cast<File*>(file);
    counting->base.pMethods = nullptr;
    counting->real = static_cast<sqlite3_file*>(sqlite3_malloc(s.real->szOsFile));
    if (!counting->real) return SQLITE_NOMEM;
    std::memset(counting->real, 0, static_cast<std::size_t>(s.real->szOsFile));
    const int rc = s.real->xOpen(s.real, name, counting->real, flags, out);
    if (rc != SQLITE_OK || !counting->real->pMethods) {
        sqlite3_free(counting->real);
        counting->real = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    counting->base.pMethods = &s.methods;
    return SQLITE_OK;
}

// Registered once, as the default.
inline bool install() {
    static const bool installed = [] {
        State& s = state();
        s.real = sqlite3_vfs_find(nullptr);
        s.vfs = *s.real;
        s.vfs.zName = "kestrova-test-counting";
        s.vfs.szOsFile = static_cast<int>(sizeof(File));
        s.vfs.xOpen = countingOpen;
        s.methods.iVersion = 2;  // up to the shared-memory methods the log needs
        s.methods.xClose = countingClose;
        s.methods.xRead = slowRead;
        s.methods.xWrite = failingWrite;
        s.methods.xTruncate = forwardTruncate;
        s.methods.xSync = countingSync;
        s.methods.xFileSize = forwardFileSize;
        s.methods.xLock = forwardLock;
        s.methods.xUnlock = forwardUnlock;
        s.methods.xCheckReservedLock = forwardCheckReservedLock;
        s.methods.xFileControl = forwardFileControl;
        s.methods.xSectorSize = forwardSectorSize;
        s.methods.xDeviceCharacteristics = forwardDeviceCharacteristics;
        s.methods.xShmMap = forwardShmMap;
        s.methods.xShmLock = forwardShmLock;
        s.methods.xShmBarrier = forwardShmBarrier;
        s.methods.xShmUnmap = forwardShmUnmap;
        return sqlite3_vfs_register(&s.vfs, /*makeDflt=*/1) == SQLITE_OK;
    }();
    return installed;
}
inline const bool installedBeforeMain = install();

// The times a database file was forced to the disk in this process.
// The bytes SQLite has asked to read from its files in this process.
inline std::uint64_t bytesRead() {
    return state().bytesRead.load(std::memory_order_relaxed);
}
inline std::uint64_t syncCount() {
    return state().syncs.load(std::memory_order_relaxed);
}
// While set, every write to a database file fails with an I/O error.
inline void setWritesFail(bool fail) {
    state().writesFail.store(fail, std::memory_order_relaxed);
}

// While non-zero, every force of a database file to the disk takes that long first.
inline void setSyncDelay(std::chrono::milliseconds delay) {
    state().syncDelayMs.store(delay.count(), std::memory_order_relaxed);
}
// While held, a read of a database file (whichever thread makes it) waits; `readWaits` tells
// when one does.
inline void holdReads(bool held) {
    state().holdReads.store(held);
}
inline bool readWaits() {
    return state().readHeld.load();
}

// The next `count` reads of a database file (whichever thread makes them) each take that long
// first.
inline void stallNextRead(std::chrono::milliseconds stall, int count = 1) {
    state().readStallMs.store(stall.count(), std::memory_order_relaxed);
    state().readsToStall.store(count, std::memory_order_relaxed);
}
// While set, those stalls last that long on `clock` (a test's), not on the wall; none: the wall.
inline void stallReadsOnClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> lock(state().clockMutex);
    state().stallClock = std::move(clock);
}
// A read waits for that clock now: it goes on once the clock has passed its time (said the
// moment it has, not when the reading thread next looks).
inline bool readStalledOnClock() {
    const double until = state().stallUntil.load();
    if (until < 0) return false;
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(state().clockMutex);
        clock = state().stallClock;
    }
    return clock && clock() < until;
}

}  // namespace test_support::counting_vfs
