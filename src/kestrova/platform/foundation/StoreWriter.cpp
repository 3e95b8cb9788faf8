#include "kestrova/platform/foundation/StoreWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
#include "kestrova/platform/foundation/StoreImport.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;

constexpr std::chrono::milliseconds kMainReadPatience{50};

std::size_t slotOf(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// The changes of the `Together` scopes alive on this thread (a forked child keeps them).
struct Group {
    int depth = 0;
    std::vector<StoreChange> changes;
    bool refused = false;
};
thread_local Group togetherGroup;

std::size_t sizeOf(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return key.size() + (text ? text->size() : sizeof(double));
}

std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) {
        list += (list.empty() ? "\"" : ", \"") + key + "\"";
    }
    return list;
}

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the job that carries it is dropped. What `then` holds is let
// go on the main thread.
class DiskAnswer {
public:
    DiskAnswer(std::function<void(bool)> then, Clock::time_point deadline)
        : then_(std::move(then)), deadline_(deadline) {}
    ~DiskAnswer() { give(false); }
    DiskAnswer(const DiskAnswer&) = delete;
    DiskAnswer& operator=(const DiskAnswer&) = delete;

    Clock::time_point deadline() const { return deadline_; }
    void give(bool written) {
        std::function<void(bool)> then;
        {
            std::lock_guard lock(mutex_);
            if (given_) return;
            given_ = true;
            then = std::move(then_);
        }
        RunLoop::main().enqueuePromised(
            [then = std::move(then), written]() mutable { if (then) then(written); });
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> then_;
    Clock::time_point deadline_;
    bool given_ = false;
};

}  // namespace

struct StoreWriter::Impl {
    std::mutex mutex;  // everything below but the connection
    // One commit at a time (the writer's thread, or callers after `stop`); held across the
    // disk, so it is made anew in a forked child rather than taken for the fork.
    std::mutex commitMutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`

    std::uint64_t generation = 0;
    bool loaded = false;
    StoreContents mirror;  // every store's values: what the database is to hold
    std::set<Key> dirty;   // changed since the last commit
    bool writeWhole = false;  // the database is new: every value goes in
    bool setAsideNext = false;  // the database could not be read: set aside at the next batch
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed

    std::unique_ptr<StoreDatabase> db;  // the writer's connection (under `commitMutex`)
    std::uint64_t dbGeneration = 0;
    Clock::time_point tryDeadline;  // when the try under way stops waiting for a lock

    Clock::time_point due;
    bool batchPosted = false;
    bool held = false;
    bool stopped = false;
    bool failed = false;
    bool busyLogged = false;
    bool retryPosted = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*forget[kStoreKinds])(const std::string&) = {};
    void (*importRule)(StoreContents&) = nullptr;

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* impl) { static_cast<Impl*>(impl)->mutex.lock(); },
                         [](void* impl) { static_cast<Impl*>(impl)->mutex.unlock(); },
                         [](void* impl) { static_cast<Impl*>(impl)->afterForkInChild(); }, this});
    }

    // In the child of a fork (`mutex` taken before it): the parent's connection, its waiting
    // changes and answers are the parent's. The child opens its own connection at its first
    // batch and writes what it changes itself.
    void afterForkInChild() {
        if (db) {
            db->abandon();
            (void)db.release();  // never closed here: its locks and files are the parent's
        }
        new (&commitMutex) std::mutex();  // a thread of the parent may have held it
        (new std::vector<std::shared_ptr<DiskAnswer>>())->swap(answers);
        dirty.clear();
        writeWhole = false;
        importFrom.reset();
        batchPosted = false;
        retryPosted = false;
        held = false;
        failed = false;
        mutex.unlock();
    }

    void apply(const StoreChange& change) {
        StoreContent& content = mirror[slotOf(change.kind)];
        if (change.value) {
            content.insert_or_assign(change.key, *change.value);
        } else {
            content.erase(change.key);
        }
        dirty.emplace(change.kind, change.key);
        if (dirty.size() == 1) due = Clock::now() + kGatherTime;
    }

    bool waiting() const { return !dirty.empty() || writeWhole || importFrom || setAsideNext; }

    // Answers whose deadline has passed are given now, the values not on disk yet.
    void answerOverdue() {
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

    static int onBusy(void* context, int) {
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
    StoreDatabase::Status connect(bool& whole, bool setAside, std::string& error) {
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
    StoreDatabase::Status writeBatch(std::unique_lock<std::mutex>& lock,
                                     Clock::time_point deadline) {
        std::unique_lock commit(commitMutex, std::defer_lock);
        lock.unlock();
        commit.lock();
        tryDeadline = std::min(deadline, Clock::now() + kLockPatience);
        lock.lock();
        bool whole = std::exchange(writeWhole, false);
        const bool setAside = std::exchange(setAsideNext, false);
        std::set<Key> taken = std::move(dirty);
        dirty.clear();
        auto importing = std::move(importFrom);
        importFrom.reset();
        lock.unlock();

        std::string error = "it is not a database";
        StoreDatabase::Status status = connect(whole, setAside, error);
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
                    changes.push_back({kind, key,
                                       it == content.end() ? std::nullopt
                                                           : std::optional<StoreValue>(it->second)});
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
                         status == StoreDatabase::Status::Busy
                             ? "another process holds the database"
                             : error.c_str());
        }
        return status;
    }

    // Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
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
    void retryLater() {
        if (retryPosted || stopped) return;
        retryPosted = true;
        queue.postAt(Clock::now() + std::chrono::milliseconds(250), [this] {
            std::unique_lock lock(mutex);
            retryPosted = false;
            if (waiting() && !held) writeEverything(lock, Clock::now() + kLockPatience);
        });
    }

    void writeDue() {
        std::unique_lock lock(mutex);
        batchPosted = false;
        if (!waiting() || held) return;
        if (Clock::now() < due) {
            postBatch();
            return;
        }
        writeEverything(lock, Clock::now() + kLockPatience);
    }

    void postBatch() {
        if (batchPosted || !waiting() || held || stopped) return;
        batchPosted = true;
        queue.postAt(due, [this] { writeDue(); });
    }

    void accepted(std::unique_lock<std::mutex>& lock) {
        if (stopped) {
            writeEverything(lock, Clock::now() + kLockPatience);
            return;
        }
        postBatch();
    }
};

StoreWriter& StoreWriter::shared() {
    // Never destroyed: stores may still write while other static objects are destroyed.
    static StoreWriter* writer = [] {
        auto* made = new StoreWriter();
        std::atexit([] { StoreWriter::shared().stop(); });
        return made;
    }();
    return *writer;
}

StoreWriter::StoreWriter() : impl_(new Impl()) {}

bool StoreWriter::persistent() {
    return DataDirectory::open() != nullptr;
}

StoreContent StoreWriter::contentOf(StoreKind kind) {
    const std::uint64_t current = DataDirectory::generation();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loaded && impl_->generation == current) return impl_->mirror[slotOf(kind)];
    }
    // Read without the lock: a reader of the database never waits for another process's writer,
    // and the main thread not at all for a lock.
    StoreContents read;
    EarlierFiles earlier;
    bool unreadable = false;
    std::string error;
    auto directory = DataDirectory::open();
    if (directory) {
        StoreDatabase::Status status = StoreDatabase::Status::Ok;
        // A reader of a write-ahead log waits for nobody's transaction; only the moments when
        // another process makes the database or recovers its log after a crash hold it off
        // (milliseconds). The main thread waits for those no longer than `kMainReadPatience`.
        Clock::time_point readDeadline =
            Clock::now() + (RunLoop::main().isMainThread() ? kMainReadPatience : kLockPatience);
        const auto waitUntilDeadline = [](void* deadline, int) -> int {
            const auto until = *static_cast<Clock::time_point*>(deadline);
            if (Clock::now() >= until) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        };
        auto reader = StoreDatabase::open(*directory, false, waitUntilDeadline, &readDeadline,
                                          status, error);
        if (reader) status = reader->readAll(read, error);
        if (status == StoreDatabase::Status::Corrupt) {
            unreadable = true;
        } else if (status != StoreDatabase::Status::Ok) {
            std::fprintf(stderr, "Kestrova storage: could not read the database (%s)\n",
                         error.c_str());
        }
        earlier = readEarlierFiles(*directory);
    }
    std::unique_lock lock(impl_->mutex);
    if (!(impl_->loaded && impl_->generation == current)) {
        Impl& s = *impl_;
        if (s.generation == current) {
            // Read again in the same directory: what is not committed yet stays over it.
            for (const auto& [k, key] : s.dirty) {
                auto it = s.mirror[slotOf(k)].find(key);
                if (it == s.mirror[slotOf(k)].end()) {
                    read[slotOf(k)].erase(key);
                } else {
                    read[slotOf(k)].insert_or_assign(key, it->second);
                }
            }
        } else {
            s.dirty.clear();
            s.writeWhole = false;
        }
        s.loaded = true;
        s.generation = current;
        s.mirror = std::move(read);
        s.setAsideNext = s.setAsideNext || unreadable;
        if (earlier.found) {
            if (s.importRule) s.importRule(earlier.contents);
            // What the database holds already is newer than the earlier files.
            for (std::size_t k = 0; k < kStoreKinds; ++k) {
                for (auto& [key, value] : earlier.contents[k]) {
                    if (s.mirror[k].count(key) != 0) continue;
                    s.mirror[k].emplace(key, value);
                    s.dirty.emplace(static_cast<StoreKind>(k), key);
                }
            }
            s.importFrom = directory;
        }
        s.due = Clock::now() + kGatherTime;
        s.accepted(lock);
    }
    return impl_->mirror[slotOf(kind)];
}

std::optional<std::string> StoreWriter::claim(StoreKind kind, const std::string& key,
                                              const std::string& candidate) {
    if (!impl_->queue.isCurrent()) return std::nullopt;
    std::unique_lock commit(impl_->commitMutex);
    impl_->tryDeadline = Clock::now() + kLockPatience;
    bool whole = false;
    std::string error;
    std::string stored;
    StoreDatabase::Status status = impl_->connect(whole, false, error);
    if (status == StoreDatabase::Status::Ok && impl_->db) {
        status = impl_->db->claim(kind, key, candidate, stored, error);
    } else {
        status = StoreDatabase::Status::Failed;
    }
    commit.unlock();
    std::lock_guard lock(impl_->mutex);
    impl_->writeWhole = impl_->writeWhole || whole;
    if (status != StoreDatabase::Status::Ok) return std::nullopt;
    impl_->mirror[slotOf(kind)].insert_or_assign(key, stored);
    return stored;
}

void StoreWriter::rereadLater() {
    std::lock_guard lock(impl_->mutex);
    impl_->loaded = false;
}

void StoreWriter::put(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
    if (togetherGroup.depth > 0) {
        togetherGroup.changes.push_back({kind, key, std::move(value)});
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->apply({kind, key, std::move(value)});
    impl_->accepted(lock);
}

bool StoreWriter::fits(StoreKind, const std::string& key, const StoreValue& value) {
    if (sizeOf(key, value) <= kValueLimit) return true;
    std::fprintf(stderr,
                 "Kestrova storage: the value of \"%s\" is larger than a stored value may be "
                 "(%zu KiB); it is not stored%s\n",
                 key.c_str(), kValueLimit / 1024,
                 togetherGroup.depth > 0 ? ", nor the values stored with it" : "");
    if (togetherGroup.depth > 0) togetherGroup.refused = true;
    return false;
}

void StoreWriter::setForget(StoreKind kind, void (*forget)(const std::string&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->forget[slotOf(kind)] = forget;
}

void StoreWriter::setImportRule(void (*rule)(StoreContents&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->importRule = rule;
}

StoreWriter::Together::Together() {
    ++togetherGroup.depth;
}

StoreWriter::Together::~Together() {
    if (--togetherGroup.depth > 0) return;
    std::vector<StoreChange> changes = std::move(togetherGroup.changes);
    togetherGroup.changes.clear();
    const bool refused = std::exchange(togetherGroup.refused, false);
    std::vector<Key> forgotten;
    if (refused) {
        // A value of the group was refused: the others are not stored beside what remains of
        // its pair, and their stores forget them.
        for (StoreChange& change : changes) {
            if (change.value) forgotten.emplace_back(change.kind, change.key);
            change.value.reset();
        }
    }
    StoreWriter& writer = StoreWriter::shared();
    void (*forget[kStoreKinds])(const std::string&) = {};
    {
        std::unique_lock lock(writer.impl_->mutex);
        for (const StoreChange& change : changes) writer.impl_->apply(change);
        for (std::size_t k = 0; k < kStoreKinds; ++k) forget[k] = writer.impl_->forget[k];
        if (!changes.empty()) writer.impl_->accepted(lock);
    }
    for (const auto& [kind, key] : forgotten) {
        std::fprintf(stderr, "Kestrova storage: \"%s\" is not stored: it was stored with a value "
                             "that was refused\n", key.c_str());
        if (forget[slotOf(kind)]) forget[slotOf(kind)](key);
    }
}

void StoreWriter::loadInBackground(std::function<void()> load, bool now) {
    if (load) impl_->queue.post(std::move(load), now);
}

bool StoreWriter::flush() {
    if (impl_->queue.isCurrent()) {
        std::fprintf(stderr, "Kestrova storage: a flush was refused: called on the store "
                             "writer's own thread, it would wait for ever\n");
        return false;
    }
    fork_guard::assertNoneHeld("waiting for the store writer");
    {
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopped) return impl_->writeEverything(lock, Clock::now() + kLockPatience);
    }
    auto result = std::make_shared<bool>(false);
    impl_->queue.post([impl = impl_, result] {
        std::unique_lock lock(impl->mutex);
        *result = impl->writeEverything(lock, Clock::now() + kLockPatience);
    });
    if (!impl_->queue.waitUntilDone()) {
        std::fprintf(stderr,
                     "Kestrova storage: a flush could not run on the store writer (the process "
                     "is ending); what was accepted is kept in memory only\n");
        return false;
    }
    return *result;
}

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    RunLoop::main().promise();
    auto answer = std::make_shared<DiskAnswer>(std::move(then), Clock::now() + kEndPatience);
    {
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopped) {
            answer->give(impl_->writeEverything(lock, Clock::now() + kLockPatience));
            return;
        }
        impl_->answers.push_back(answer);
    }
    impl_->queue.post([impl = impl_, answer] {
        std::unique_lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock, answer->deadline());
        std::erase(impl->answers, answer);
        lock.unlock();
        if (!written) impl->answerOverdue();
        answer->give(written);
    });
}

bool StoreWriter::lastCommitFailed() {
    std::lock_guard lock(impl_->mutex);
    return impl_->failed;
}

void StoreWriter::holdForTesting(bool held) {
    std::unique_lock lock(impl_->mutex);
    impl_->held = held;
    if (!held) impl_->postBatch();
}

void StoreWriter::resetForTesting() {
    holdForTesting(false);
    flush();
    std::lock_guard lock(impl_->mutex);
    impl_->failed = false;
}

void StoreWriter::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
    }
    // What was accepted is committed, another process's lock included, within the exit's
    // patience: the process's end does not wait longer.
    if (!impl_->queue.isCurrent()) {
        const auto deadline = Clock::now() + kExitPatience;
        impl_->queue.post([impl = impl_, deadline] {
            std::unique_lock lock(impl->mutex);
            impl->writeEverything(lock, deadline);
        });
        if (!impl_->queue.waitUntilDone(kExitPatience + std::chrono::milliseconds(200))) {
            std::fprintf(stderr,
                         "Kestrova storage: the store writer was still busy when the process "
                         "ended; values accepted since may not be on disk\n");
        }
    }
    impl_->queue.stop();
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
    if (!impl_->dirty.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before these values reached the disk; "
                     "they are lost: %s\n",
                     keyList(impl_->dirty).c_str());
    }
}

}  // namespace kestrova::platform
