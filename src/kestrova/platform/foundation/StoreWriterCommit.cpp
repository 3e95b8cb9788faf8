#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <thread>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreImport.h"
#include "kestrova/platform/foundation/StoreWriterImpl.h"

namespace kestrova::platform {

namespace store_writer {

std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) {
        list += (list.empty() ? "\"" : ", \"") + key + "\"";
    }
    return list;
}

void DiskAnswer::give(bool written) {
    std::function<void(bool)> then;
    {
        std::lock_guard lock(mutex_);
        if (given_) return;
        given_ = true;
        then = std::move(then_);
    }
    RunLoop::main().enqueuePromised([then = std::move(then), written]() mutable {
        if (then) then(written);
    });
}

}  // namespace store_writer

using store_writer::keyList;
using store_writer::slotOf;

StoreWriter::Impl::Impl() {
    fork_guard::add(fork_guard::Rank::writer,
                    {[](void* impl) { static_cast<Impl*>(impl)->mutex.lock(); },
                     [](void* impl) { static_cast<Impl*>(impl)->mutex.unlock(); },
                     [](void* impl) { static_cast<Impl*>(impl)->afterForkInChild(); }, this});
}

// In the child of a fork (`mutex` taken before it): the parent's connection, its waiting
// changes and answers are the parent's. The child opens its own connection at its first
// batch and writes what it changes itself.
void StoreWriter::Impl::afterForkInChild() {
    if (db) {
        // Never closed here: its locks and files are the parent's. Kept where it stays
        // reachable, never destroyed.
        db->abandon();
        static auto* parentsDatabases = new std::vector<std::unique_ptr<StoreDatabase>>();
        parentsDatabases->push_back(std::move(db));
    }
    new (&commitMutex) std::mutex();  // a thread of the parent may have held it
    // The parent's answers are set aside where they stay reachable, never run nor destroyed.
    static auto* parentsAnswers = new std::vector<std::vector<std::shared_ptr<DiskAnswer>>>();
    parentsAnswers->push_back(std::move(answers));
    answers.clear();
    dirty.clear();
    writeWhole = false;
    importFrom.reset();
    batchPosted = false;
    retryPosted = false;
    held = false;
    failed = false;
    exiting = false;
    mutex.unlock();
}

void StoreWriter::Impl::apply(const StoreChange& change) {
    StoreContent& content = mirror[slotOf(change.kind)];
    if (change.value) {
        content.insert_or_assign(change.key, *change.value);
    } else {
        content.erase(change.key);
    }
    dirty.emplace(change.kind, change.key);
    if (dirty.size() == 1) due = Clock::now() + kGatherTime;
}

// Answers whose deadline has passed are given now, the values not on disk yet.
void StoreWriter::Impl::answerOverdue() {
    std::vector<std::shared_ptr<DiskAnswer>> overdue;
    std::set<Key> keys;
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        for (auto it = answers.begin(); it != answers.end();) {
            if ((*it)->deadline() <= now) {
                overdue.push_back(*it);
                it = answers.erase(it);
            } else {
                ++it;
            }
        }
        keys = dirty;
    }
    for (auto& answer : overdue) {
        std::fprintf(stderr,
                     "Kestrova storage: the host is told before the values are on disk: "
                     "another process has held the database for %lld ms; not on disk yet: "
                     "%s\n",
                     static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
        answer->give(false);
    }
}

int StoreWriter::Impl::onBusy(void* context, int) {
    auto* impl = static_cast<Impl*>(context);
    impl->answerOverdue();
    const auto now = Clock::now();
    if (now >= impl->tryDeadline) return 0;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(2), impl->tryDeadline - now));
    return 1;
}

// The writer's connection for the data directory in force (`commitMutex` held). `whole`
// is set when the database is new, set aside or replaced: every value goes in.
StoreDatabase::Status StoreWriter::Impl::connect(bool& whole, bool setAside, std::string& error) {
    const std::uint64_t current = DataDirectory::generation();
    if (db && dbGeneration == current && !setAside && db->stillInPlace()) {
        return StoreDatabase::Status::Ok;
    }
    if (db && dbGeneration == current && !setAside) {
        std::fprintf(stderr,
                     "Kestrova storage: the database was deleted or replaced; the values are "
                     "written whole into a new one\n");
        whole = true;
    }
    db.reset();
    auto directory = DataDirectory::open();
    if (!directory) return StoreDatabase::Status::Ok;  // refused: memory only
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (setAside) {
            const std::string aside = directory->setAside(StoreDatabase::kFileName);
            for (const char* suffix : {"-wal", "-shm", "-journal"}) {
                ::unlinkat(directory->descriptor(),
                           (std::string(StoreDatabase::kFileName) + suffix).c_str(), 0);
            }
            std::fprintf(stderr,
                         "Kestrova storage: the database %s/%s could not be used (%s); it is "
                         "kept as %s and a new one is made with the values in memory\n",
                         directory->path().c_str(), StoreDatabase::kFileName, error.c_str(),
                         aside.empty() ? "it was (it could not be moved)" : aside.c_str());
            whole = true;
        }
        struct stat st {};
        if (::fstatat(directory->descriptor(), StoreDatabase::kFileName, &st,
                      AT_SYMLINK_NOFOLLOW) != 0 ||
            (S_ISREG(st.st_mode) && st.st_size == 0)) {
            whole = true;  // a new database
        }
        StoreDatabase::Status status = StoreDatabase::Status::Failed;
        db = StoreDatabase::open(*directory, true, onBusy, this, status, error);
        // Two processes making the database at once: turning on its log can be refused without
        // a wait (SQLite avoids a deadlock there); tried again until the try's deadline.
        while (!db && status == StoreDatabase::Status::Busy && Clock::now() < tryDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            db = StoreDatabase::open(*directory, true, onBusy, this, status, error);
        }
        if (db) {
            dbGeneration = current;
            return StoreDatabase::Status::Ok;
        }
        if (status != StoreDatabase::Status::Corrupt) return status;
        setAside = true;
    }
    return StoreDatabase::Status::Failed;
}

// One try of a batch, waiting for another process's lock until `deadline` at most. The lock
// is held on entry and on return, not across the disk.
StoreDatabase::Status StoreWriter::Impl::writeBatch(std::unique_lock<std::mutex>& lock,
                                                    Clock::time_point deadline) {
    std::unique_lock commit(commitMutex, std::defer_lock);
    lock.unlock();
    commit.lock();
    tryDeadline = std::min(deadline, Clock::now() + kLockPatience);
    lock.lock();
    // What waits was read from, and belongs to, the directory in force when the stores last
    // read: once another is named, it is never committed into that one (the stores read the
    // new directory afresh).
    const std::uint64_t mirrorGeneration = generation;
    if (mirrorGeneration != DataDirectory::generation()) {
        if (!dirty.empty()) {
            std::fprintf(stderr,
                         "Kestrova storage: the data directory changed before these values "
                         "reached the disk; they are not stored: %s\n",
                         keyList(dirty).c_str());
        }
        dirty.clear();
        writeWhole = false;
        setAsideNext = false;
        importFrom.reset();
        failed = false;
        return StoreDatabase::Status::Ok;
    }
    bool whole = std::exchange(writeWhole, false);
    const bool setAside = std::exchange(setAsideNext, false);
    std::set<Key> taken = std::move(dirty);
    dirty.clear();
    auto importing = std::move(importFrom);
    importFrom.reset();
    lock.unlock();

    std::string error = "it is not a database";
    StoreDatabase::Status status = connect(whole, setAside, error);
    if (status == StoreDatabase::Status::Ok && db && dbGeneration != mirrorGeneration) {
        // Named while this batch waited for its turn: the next try drops it.
        status = StoreDatabase::Status::Failed;
        error = "the data directory changed meanwhile";
    }
    std::vector<StoreChange> changes;
    if (status == StoreDatabase::Status::Ok && db) {
        lock.lock();
        if (whole) {
            for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                for (const auto& [key, value] : mirror[kind]) {
                    changes.push_back({static_cast<StoreKind>(kind), key, value});
                }
            }
        } else {
            for (const auto& [kind, key] : taken) {
                const StoreContent& content = mirror[slotOf(kind)];
                auto it = content.find(key);
                changes.push_back(
                    {kind, key,
                     it == content.end() ? std::nullopt : std::optional<StoreValue>(it->second)});
            }
        }
        lock.unlock();
        error.clear();
        status = db->commit(changes, error);
    }
    if (status == StoreDatabase::Status::Ok && importing) removeEarlierFiles(*importing);
    commit.unlock();

    lock.lock();
    if (status == StoreDatabase::Status::Ok) {
        failed = false;
        busyLogged = false;
        return status;
    }
    // Tried again with the stores' latest values: the keys stay marked, their values are
    // read from memory at the next try.
    dirty.insert(taken.begin(), taken.end());
    writeWhole = writeWhole || whole;
    if (!importFrom) importFrom = std::move(importing);
    failed = true;
    if (status == StoreDatabase::Status::Corrupt) {
        setAsideNext = true;
    }
    if (status != StoreDatabase::Status::Busy || !busyLogged) {
        busyLogged = status == StoreDatabase::Status::Busy;
        std::fprintf(stderr,
                     "Kestrova storage: could not store %zu value(s) (%s); they are kept in "
                     "memory and tried again\n",
                     taken.size(),
                     status == StoreDatabase::Status::Busy ? "another process holds the database"
                                                           : error.c_str());
    }
    return status;
}

// Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
bool StoreWriter::Impl::writeEverything(std::unique_lock<std::mutex>& lock,
                                        Clock::time_point deadline) {
    while (waiting()) {
        StoreDatabase::Status status = writeBatch(lock, deadline);
        if (status == StoreDatabase::Status::Ok) continue;
        if (status != StoreDatabase::Status::Busy || Clock::now() >= deadline) {
            retryLater();
            return false;
        }
    }
    return true;
}

// A batch that could not be committed is tried again a little later (and with the next
// change or flush), less often the longer it fails.
void StoreWriter::Impl::retryLater() {
    if (retryPosted || stopped) return;
    retryPosted = true;
    queue.postAt(Clock::now() + std::chrono::milliseconds(250), [this] {
        std::unique_lock lock(mutex);
        retryPosted = false;
        if (waiting() && !held && !exiting) writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::writeDue() {
    std::unique_lock lock(mutex);
    batchPosted = false;
    if (!waiting() || held || exiting) return;
    if (Clock::now() < due) {
        postBatch();
        return;
    }
    writeEverything(lock, Clock::now() + kLockPatience);
}

void StoreWriter::Impl::postBatch() {
    if (batchPosted || !waiting() || held || stopped) return;
    batchPosted = true;
    queue.postAt(due, [this] { writeDue(); });
}

void StoreWriter::Impl::accepted(std::unique_lock<std::mutex>& lock) {
    if (stopped) {
        writeEverything(lock, Clock::now() + kLockPatience);
        return;
    }
    postBatch();
}

}  // namespace kestrova::platform
