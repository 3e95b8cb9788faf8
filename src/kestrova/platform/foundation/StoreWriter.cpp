#include "kestrova/platform/foundation/StoreWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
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

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the job that carries it is dropped.
class DiskAnswer {
public:
    DiskAnswer(std::function<void(bool)> then, Clock::time_point deadline)
        : then_(std::move(then)), deadline_(deadline) {}
    ~DiskAnswer() { give(false); }
    Clock::time_point deadline() const { return deadline_; }
    void give(bool written) {
        std::function<void(bool)> then;
        {
            std::lock_guard lock(mutex_);
            if (std::exchange(given_, true)) return;
            then = std::move(then_);
        }
        RunLoop::main().enqueuePromised([then = std::move(then), written]() mutable {
            if (then) then(written);
        });
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> then_;
    Clock::time_point deadline_;
    bool given_ = false;
};

// Set-aside copies may hold a secret of the time they were set aside: they go with the next
// removal from the keychain (a logout, a card deleted).
void removeSetAsideCopies(const StoreDirectory& directory) {
    for (const char* below : {".", "Keychain"}) {
        const int fd = ::openat(directory.descriptor(), below,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::string(entry->d_name).find(".corrupt-") != std::string::npos) {
                names.emplace_back(entry->d_name);
            }
        }
        for (const auto& name : names) ::unlinkat(::dirfd(listing), name.c_str(), 0);
        ::closedir(listing);
    }
}

// True when the database, or a side file of one, is in the directory.
bool databaseThere(const StoreDirectory& directory) {
    const std::string name = StoreDatabase::kFileName;
    struct stat st {};
    for (const std::string& file : {name, name + "-wal", name + "-shm"}) {
        if (::fstatat(directory.descriptor(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct StoreWriter::Impl {
    // Held by whoever is inside SQLite (the writer's thread; callers after `stop`); a fork takes
    // it, so the child never inherits SQLite in the middle of a call. Taken before `mutex`, and
    // never while taking a lock of an earlier rank (the data directory's, the stores').
    std::mutex commitMutex;
    std::mutex mutex;  // everything below but the connections
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`

    // The values, for the data directory of `generation`.
    std::uint64_t generation = 0;
    bool loaded = false;
    bool persistent = false;
    StoreContents mirror;     // what the database is to hold
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    bool writeWhole = false;  // the database is new: every value goes in
    bool secretGone = false;  // a keychain value was removed or replaced since the last commit
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed

    // Under `commitMutex` only.
    std::unique_ptr<StoreDatabase> db;
    std::uint64_t dbGeneration = 0;
    std::unique_ptr<StoreDatabase> inherited;  // the parent's, in a forked child
    Clock::time_point tryDeadline;
    bool unavailableLogged = false;

    Clock::time_point due;
    bool batchPosted = false, retryPosted = false, held = false, stopped = false;
    bool exiting = false;  // the exit's last commit is under way: no other batch starts
    bool failed = false, busyLogged = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*forget[kStoreKinds])(const std::string&) = {};
    void (*importRule)(StoreContents&) = nullptr;

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* p) {
                             auto* impl = static_cast<Impl*>(p);
                             impl->commitMutex.lock();  // the fork waits for one commit at most
                             impl->mutex.lock();
                         },
                         [](void* p) {
                             auto* impl = static_cast<Impl*>(p);
                             impl->mutex.unlock();
                             impl->commitMutex.unlock();
                         },
                         [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
    }

    // In the child (both locks taken before the fork): the connection is the parent's, closed at
    // the child's first batch; the waiting changes and answers are the parent's.
    void afterForkInChild() {
        if (db) inherited = std::move(db);
        static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
        parentsAnswers->insert(parentsAnswers->end(), answers.begin(), answers.end());
        answers.clear();  // never run nor destroyed here
        dirty.clear();
        inFlight.clear();
        writeWhole = secretGone = false;
        importFrom.reset();
        batchPosted = retryPosted = held = failed = exiting = false;
        mutex.unlock();
        commitMutex.unlock();
    }

    void apply(const StoreChange& change) {
        StoreContent& content = mirror[slotOf(change.kind)];
        secretGone = secretGone || (change.kind == StoreKind::keychain && content.count(change.key));
        if (change.value) {
            content.insert_or_assign(change.key, *change.value);
        } else {
            content.erase(change.key);
        }
        if (dirty.empty()) due = Clock::now() + kGatherTime;
        dirty.emplace(change.kind, change.key);
    }
    bool waiting() const { return !dirty.empty() || writeWhole || importFrom; }

    // Answers whose deadline has passed are given now, the values not on disk yet.
    void answerOverdue() {
        std::vector<std::shared_ptr<DiskAnswer>> overdue;
        std::set<Key> keys;
        {
            std::lock_guard lock(mutex);
            const auto now = Clock::now();
            for (auto it = answers.begin(); it != answers.end();) {
                if ((*it)->deadline() > now) {
                    ++it;
                    continue;
                }
                overdue.push_back(*it);
                it = answers.erase(it);
            }
            keys = dirty;
            keys.insert(inFlight.begin(), inFlight.end());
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

    // The database that cannot be used goes aside, once, owner-only, with its side files removed
    // (they belong to it); the next open makes a new one.
    void setAside(const StoreDirectory& directory, const std::string& reason) {
        db.reset();
        const std::string aside = directory.setAside(StoreDatabase::kFileName);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            ::unlinkat(directory.descriptor(),
                       (std::string(StoreDatabase::kFileName) + suffix).c_str(), 0);
        }
        std::fprintf(stderr,
                     "Kestrova storage: the database %s/%s could not be used: %s; %s, and a new "
                     "one is made with the values in memory\n",
                     directory.path().c_str(), StoreDatabase::kFileName, reason.c_str(),
                     aside.empty() ? "it is removed" : ("it is kept as " + aside).c_str());
    }

    // The connection for `directory` (`commitMutex` held), made anew when there is none, when
    // the file was deleted or replaced, or set aside. `whole`: the database is new.
    StoreResult connect(const StoreDirectory& directory, std::uint64_t current, bool& whole) {
        inherited.reset();  // the parent's, after a fork: nothing of it was in use at the fork
        if (db && dbGeneration == current) {
            if (db->stillInPlace()) return {};
            std::fprintf(stderr,
                         "Kestrova storage: the database was deleted or replaced; the values are "
                         "written whole into a new one\n");
            whole = true;
        }
        db.reset();
        struct stat st {};
        if (::fstatat(directory.descriptor(), StoreDatabase::kFileName, &st, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            st.st_size == 0) {
            whole = true;  // a new database
        }
        StoreResult result;
        for (bool setAsideOnce = false;; setAsideOnce = true) {
            db = StoreDatabase::open(directory, onBusy, this, result);
            // Two processes making the database at once: turning on its log can be refused
            // without a wait (SQLite avoids a deadlock there); tried again until the deadline.
            while (!db && result.fault == StoreFault::busy && Clock::now() < tryDeadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                db = StoreDatabase::open(directory, onBusy, this, result);
            }
            if (db || result.fault != StoreFault::unusable || setAsideOnce) break;
            setAside(directory, result.reason);
            whole = true;
        }
        if (db) {
            dbGeneration = current;
            unavailableLogged = false;
        }
        return result;
    }

    // The load, handed over to the stores: on the writer's thread (or the caller's after `stop`).
    void load() {
        const std::uint64_t current = DataDirectory::generation();
        auto directory = DataDirectory::open();  // before `commitMutex`: an earlier rank
        StoreContents read;
        EarlierFiles earlier;
        std::vector<std::string> tooLarge;
        StoreResult result;
        bool whole = false;
        {
            std::lock_guard commit(commitMutex);
            tryDeadline = Clock::now() + kLockPatience;
            // No database yet (a first start): nothing to read; it is made at the first commit.
            if (directory && databaseThere(*directory)) {
                result = connect(*directory, current, whole);
                if (result.ok()) result = db->load(read, kValueLimit, tooLarge);
                if (result.fault == StoreFault::unusable) {
                    setAside(*directory, result.reason);
                    result = connect(*directory, current, whole);
                }
            }
            if (directory) earlier = readEarlierFiles(*directory);
        }
        for (const auto& key : tooLarge) {
            std::fprintf(stderr,
                         "Kestrova storage: the stored value of \"%s\" is larger than a stored "
                         "value may be; it is not read\n",
                         key.c_str());
        }
        if (!result.ok()) {
            std::fprintf(stderr,
                         "Kestrova storage: could not read the database (%s); the stores go on "
                         "with their values in memory\n",
                         result.fault == StoreFault::busy ? "another process holds it"
                                                          : result.reason.c_str());
        }
        std::unique_lock lock(mutex);
        if (generation == current) {
            // Read again in the same directory: what is not committed yet stays over it.
            for (const auto& [kind, key] : dirty) {
                auto it = mirror[slotOf(kind)].find(key);
                if (it == mirror[slotOf(kind)].end()) {
                    read[slotOf(kind)].erase(key);
                } else {
                    read[slotOf(kind)].insert_or_assign(key, it->second);
                }
            }
        } else {
            dirty.clear();
            writeWhole = false;
        }
        generation = current;
        loaded = true;
        persistent = directory != nullptr;
        mirror = std::move(read);
        writeWhole = writeWhole || whole;
        if (earlier.found) {
            if (importRule) importRule(earlier.contents);
            // What the database holds already is newer than the earlier files.
            for (std::size_t k = 0; k < kStoreKinds; ++k) {
                for (auto& [key, value] : earlier.contents[k]) {
                    if (mirror[k].emplace(key, value).second) {
                        dirty.emplace(static_cast<StoreKind>(k), key);
                    }
                }
            }
            importFrom = directory;
        }
        due = Clock::now() + kGatherTime;
        accepted(lock);
    }

    void logFault(const StoreResult& result, std::size_t count) {
        if (result.fault == StoreFault::busy) {
            if (std::exchange(busyLogged, true)) return;
        } else if (result.fault == StoreFault::unavailable) {
            if (std::exchange(unavailableLogged, true)) return;
        }
        std::fprintf(stderr,
                     "Kestrova storage: could not store %zu value(s) (%s); they are kept in "
                     "memory and tried again\n",
                     count,
                     result.fault == StoreFault::busy ? "another process holds the database"
                                                      : result.reason.c_str());
    }

    // One try of a batch, waiting for another process's lock until `deadline` at most. `lock`
    // is held on entry and on return, not across the disk.
    StoreResult writeBatch(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        lock.unlock();
        const std::uint64_t current = DataDirectory::generation();
        auto directory = DataDirectory::open();  // before `commitMutex`: an earlier rank
        std::unique_lock commit(commitMutex);
        lock.lock();
        // What waits belongs to the directory the stores last read: never to another.
        if (generation != current) {
            if (!dirty.empty()) {
                std::fprintf(stderr,
                             "Kestrova storage: the data directory changed before these values "
                             "reached the disk; they are not stored: %s\n",
                             keyList(dirty).c_str());
            }
            dirty.clear();
            writeWhole = secretGone = false;
            importFrom.reset();
            failed = false;
            return {};
        }
        tryDeadline = std::min(deadline, Clock::now() + kLockPatience);
        bool whole = std::exchange(writeWhole, false);
        const bool secretGoing = std::exchange(secretGone, false);
        inFlight = std::move(dirty);
        dirty.clear();
        auto importing = std::move(importFrom);
        importFrom.reset();
        lock.unlock();

        StoreResult result;
        StoreContent deviceStored;
        if (directory) {
            result = connect(*directory, current, whole);
            for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
                std::vector<StoreChange> changes;
                lock.lock();
                for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                    for (const auto& [key, value] : mirror[kind]) {
                        if (whole || inFlight.count({static_cast<StoreKind>(kind), key})) {
                            changes.push_back({static_cast<StoreKind>(kind), key, value});
                        }
                    }
                }
                for (const auto& [kind, key] : inFlight) {
                    if (!mirror[slotOf(kind)].count(key)) changes.push_back({kind, key, {}});
                }
                lock.unlock();
                for (StoreChange& change : changes) {
                    // The first identifier stored stands, whichever process stored it.
                    change.keepStored = change.kind == StoreKind::device;
                }
                result = db->commit(changes);
                if (result.fault != StoreFault::unusable || attempt > 0) break;
                setAside(*directory, result.reason);  // damage met only now, in a page
                whole = true;
                result = connect(*directory, current, whole);
            }
            if (result.ok()) {
                for (const auto& [key, value] : mirror[slotOf(StoreKind::device)]) {
                    if (auto stored = db->text(StoreKind::device, key)) deviceStored[key] = *stored;
                }
                // The log still holds the pages as they were, the removed or replaced secret
                // among them; so may copies set aside earlier.
                if (secretGoing) {
                    db->emptyLog();
                    removeSetAsideCopies(*directory);
                }
                if (importing) removeEarlierFiles(*importing);
            }
        }
        commit.unlock();

        lock.lock();
        if (result.ok()) {
            for (auto& [key, value] : deviceStored) {
                mirror[slotOf(StoreKind::device)].insert_or_assign(key, value);
            }
            inFlight.clear();
            failed = busyLogged = false;
            return result;
        }
        // Tried again with the stores' latest values: the keys stay marked.
        const std::size_t count = inFlight.size();
        dirty.insert(inFlight.begin(), inFlight.end());
        inFlight.clear();
        writeWhole = writeWhole || whole;
        secretGone = secretGone || secretGoing;
        if (!importFrom) importFrom = std::move(importing);
        failed = true;
        logFault(result, count);
        return result;
    }

    // Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        while (waiting()) {
            const StoreResult result = writeBatch(lock, deadline);
            if (result.ok()) continue;
            if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
                if (result.fault != StoreFault::unavailable) retryLater();
                return false;
            }
        }
        return true;
    }

    void retryLater() {
        if (retryPosted || stopped) return;
        retryPosted = true;
        queue.postAt(Clock::now() + std::chrono::milliseconds(250), [this] {
            std::unique_lock lock(mutex);
            retryPosted = false;
            if (waiting() && !held && !exiting) writeEverything(lock, Clock::now() + kLockPatience);
        });
    }

    void postBatch() {
        if (batchPosted || !waiting() || held || stopped) return;
        batchPosted = true;
        queue.postAt(due, [this] {
            std::unique_lock lock(mutex);
            batchPosted = false;
            if (!waiting() || held || exiting) return;
            if (Clock::now() < due) return postBatch();
            writeEverything(lock, Clock::now() + kLockPatience);
        });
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
    Impl& impl = *shared().impl_;
    std::lock_guard lock(impl.mutex);
    return impl.persistent && impl.generation == DataDirectory::generation();
}

StoreContent StoreWriter::contentOf(StoreKind kind) {
    const auto current = [this] {
        return impl_->loaded && impl_->generation == DataDirectory::generation();
    };
    {
        std::lock_guard lock(impl_->mutex);
        if (current()) return impl_->mirror[slotOf(kind)];
    }
    if (!impl_->queue.isCurrent()) {
        impl_->queue.post([impl = impl_] {
            std::unique_lock lock(impl->mutex);
            const bool fresh = impl->loaded && impl->generation == DataDirectory::generation();
            lock.unlock();
            if (!fresh) impl->load();  // unless a job before this one loaded already
        });
        (void)impl_->queue.waitUntilDone(kExitPatience);
    }
    {
        std::lock_guard lock(impl_->mutex);
        if (current()) return impl_->mirror[slotOf(kind)];
    }
    impl_->load();  // on the writer's own thread, or once it has stopped
    std::lock_guard lock(impl_->mutex);
    return impl_->mirror[slotOf(kind)];
}

std::optional<std::string> StoreWriter::claim(StoreKind kind, const std::string& key,
                                              const std::string& candidate) {
    if (!impl_->queue.isCurrent()) return std::nullopt;
    std::unique_lock lock(impl_->mutex);
    impl_->apply({kind, key, candidate});
    // Committed now, with whatever waits: processes starting together then agree on one.
    if (!impl_->writeEverything(lock, Clock::now() + kLockPatience)) return std::nullopt;
    auto it = impl_->mirror[slotOf(kind)].find(key);
    const std::string* text =
        it == impl_->mirror[slotOf(kind)].end() ? nullptr : std::get_if<std::string>(&it->second);
    return text ? std::optional<std::string>(*text) : std::nullopt;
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
    std::vector<Key> forgotten;
    if (std::exchange(togetherGroup.refused, false)) {
        // A value of the group was refused: the others are not stored beside what remains of
        // its pair, and their stores forget them.
        for (StoreChange& change : changes) {
            if (change.value) forgotten.emplace_back(change.kind, change.key);
            change.value.reset();
        }
    }
    Impl& impl = *StoreWriter::shared().impl_;
    void (*forget[kStoreKinds])(const std::string&) = {};
    {
        std::unique_lock lock(impl.mutex);
        for (const StoreChange& change : changes) impl.apply(change);
        std::copy(std::begin(impl.forget), std::end(impl.forget), forget);
        if (!changes.empty()) impl.accepted(lock);
    }
    for (const auto& [kind, key] : forgotten) {
        std::fprintf(stderr,
                     "Kestrova storage: \"%s\" is not stored: it was stored with a value "
                     "that was refused\n",
                     key.c_str());
        if (forget[slotOf(kind)]) forget[slotOf(kind)](key);
    }
}

void StoreWriter::loadInBackground(std::function<void()> load, bool now) {
    if (load) impl_->queue.post(std::move(load), now);
}

bool StoreWriter::flush() {
    if (impl_->queue.isCurrent()) {
        std::fprintf(stderr,
                     "Kestrova storage: a flush was refused: called on the store "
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
    if (!impl_->queue.waitUntilDone(kExitPatience)) {
        std::fprintf(stderr,
                     "Kestrova storage: a flush was not answered within %lld ms; what was "
                     "accepted is kept in memory and tried again\n",
                     static_cast<long long>(kExitPatience.count()));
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
    // What could not be committed is dropped: nothing of one test is tried again in the next.
    impl_->dirty.clear();
    impl_->writeWhole = false;
    impl_->importFrom.reset();
    impl_->failed = false;
}

void StoreWriter::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->exiting = true;  // a batch or retry still queued leaves the rest to the job below
    }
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
    std::set<Key> lost = impl_->dirty;
    lost.insert(impl_->inFlight.begin(), impl_->inFlight.end());
    if (!lost.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before these values reached the disk; "
                     "they are lost: %s\n",
                     keyList(lost).c_str());
    }
}

}  // namespace kestrova::platform
