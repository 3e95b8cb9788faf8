#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/StoreConnection.h"
#include "kestrova/platform/foundation/store/StoreImport.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<StoreKind, std::string>;

std::size_t slotOf(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

std::size_t sizeOf(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return key.size() + (text ? text->size() : sizeof(double));
}

// The `Together` scopes alive on this thread and the keys they changed (a forked child keeps
// them).
struct Group {
    int depth = 0;
    std::vector<Key> keys;
    bool refused = false;
};
thread_local Group togetherGroup;

// The answer of a `whenOnDisk`, handed to the main queue exactly once: at the commit, at its
// deadline, or (told `false`) when the last job that carries it is dropped.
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

}  // namespace

struct StoreWriter::Impl {
    // Over everything below; never held across the disk, so a fork (which takes it) never
    // waits for one.
    std::mutex mutex;
    std::condition_variable changed;  // a load landed, or the disk was let go
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    SerialQueue deadlines{"store answers", SerialQueue::StopAtExit::yes};

    // The values, for the data directory of `generation`.
    std::string path;  // as the host named it; "" for the default
    std::uint64_t generation = 1;
    bool loaded = false, loadPosted = false, gaveUp = false, persistent = false;
    StoreContents values;
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    bool writeWhole = false;  // the database is new: every value goes in
    bool secretGone = false;  // a keychain value was removed or replaced since the last commit
    bool logDuty = false;     // such a change is committed: the log is to be emptied
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed
    int openGroups = 0;  // `Together` scopes alive: no batch starts meanwhile
    Clock::time_point due;
    bool batchPosted = false, retryPosted = false, held = false, stopped = false;
    bool exiting = false;  // the exit's last commit is under way: no other batch starts
    bool failed = false, busyLogged = false, readLogged = false;
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    void (*importRule)(StoreContents&) = nullptr;
    bool inDisk = false;      // a thread works with the files below (the fields that follow)
    bool memoryOnly = false;  // forked while the writer was in the disk: nothing is written
    bool memoryOnlyLogged = false;

    bool unavailableLogged = false;
    StoreConnection connection;  // only by the thread in the disk

    Impl();
    void afterForkInChild();
    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    bool hasChanges() const { return !dirty.empty() || writeWhole || importFrom; }
    void enterDisk(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return !inDisk; });
        inDisk = true;
    }
    void leaveDisk() {
        inDisk = false;
        changed.notify_all();
    }
    void waitForLoad(std::unique_lock<std::mutex>& lock);
    void postLoad();
    void answerOverdue();
    void load(std::unique_lock<std::mutex>& lock);
    void logFault(const StoreResult& result, std::size_t count);
    StoreResult writeBatch(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void emptyLog(std::unique_lock<std::mutex>& lock);
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void retryLater();
    void postBatch();
    void accepted(std::unique_lock<std::mutex>& lock);
};

StoreWriter::Impl::Impl() {
    fork_guard::add(fork_guard::Rank::writer,
                    {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                     [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                     [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
}

// In the child (the lock taken before the fork): no other thread of the parent lives on. Its
// connection, if a thread was inside it, is left untouched for ever; the waiting changes and
// answers are the parent's.
void StoreWriter::Impl::afterForkInChild() {
    // Waiters of the parent's threads are gone: the conditions start anew.
    new (&changed) std::condition_variable();
    connection.forked(inDisk);
    memoryOnly = memoryOnly || inDisk;
    inDisk = false;
    static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
    parentsAnswers->insert(parentsAnswers->end(), answers.begin(), answers.end());
    answers.clear();  // never run nor destroyed here
    dirty.clear();
    inFlight.clear();
    writeWhole = secretGone = false;
    importFrom.reset();
    openGroups = togetherGroup.depth > 0 ? 1 : 0;
    loadPosted = batchPosted = retryPosted = held = failed = exiting = false;
    mutex.unlock();
}

void StoreWriter::Impl::apply(StoreKind kind, const std::string& key,
                              std::optional<StoreValue> value) {
    StoreContent& content = values[slotOf(kind)];
    secretGone = secretGone || (kind == StoreKind::keychain && content.count(key));
    if (value) {
        content.insert_or_assign(key, std::move(*value));
    } else {
        content.erase(key);
    }
    if (dirty.empty()) due = Clock::now() + kGatherTime;
    dirty.emplace(kind, key);
    if (togetherGroup.depth > 0) togetherGroup.keys.emplace_back(kind, key);
}

void StoreWriter::Impl::postLoad() {
    if (loadPosted || stopped) return;
    loadPosted = true;
    queue.post([this] {
        std::unique_lock lock(mutex);
        loadPosted = false;
        if (!loaded) load(lock);
    });
}

// A caller waits for the load a bounded time, never doing it itself; after one wait has ended
// without it, the stores go on with what they have until it lands.
void StoreWriter::Impl::waitForLoad(std::unique_lock<std::mutex>& lock) {
    if (loaded || gaveUp || stopped) return;
    if (queue.isCurrent()) return load(lock);
    postLoad();
    const auto patience = RunLoop::main().isMainThread()
                              ? std::chrono::milliseconds(kMainThreadPatience)
                              : std::chrono::milliseconds(kExitPatience);
    const std::uint64_t current = generation;
    if (!changed.wait_for(lock, patience, [&] { return loaded || generation != current; })) {
        gaveUp = true;
    }
}

// Answers whose deadline has passed are given now, the values not on disk yet.
void StoreWriter::Impl::answerOverdue() {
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
                     "Kestrova storage: the host is told before the values are on disk: the "
                     "database has not answered for %lld ms; not on disk yet: %s\n",
                     static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
        answer->give(false);
    }
}

// The load, on the writer's thread (`lock` held on entry and return, not across the disk). What
// changed meanwhile stays over what is read; the device identifier stored first stands.
void StoreWriter::Impl::load(std::unique_lock<std::mutex>& lock) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = path.empty() ? defaultDataPath() : path;
    const bool forked = memoryOnly;
    lock.unlock();
    connection.letGoUnless(current);  // the last directory's: let go of at once
    auto dir = forked ? nullptr : connection.directory(current, where);
    StoreContents read;
    EarlierFiles earlier;
    std::vector<std::string> notRead;
    StoreResult result;
    bool whole = false, logEmpty = true;
    if (dir && databaseIn(*dir)) {
        connection.waitUntil(Clock::now() + kLockPatience);
        result = connection.connect(*dir, current, whole);
        if (result.ok()) result = connection.database().load(read, kValueLimit, notRead);
        if (result.fault == StoreFault::unusable) {
            connection.setAside(*dir, result.reason);
            result = connection.connect(*dir, current, whole);
        }
        // A process killed before it emptied the log after a logout left the secret there.
        if (result.ok()) logEmpty = connection.database().emptyLog();
    }
    if (dir && result.ok()) earlier = readEarlierFiles(*dir);
    for (const auto& key : notRead) {
        std::fprintf(stderr,
                     "Kestrova storage: the stored value of \"%s\" is larger than a stored "
                     "value may be, or not in the stores' form; it is not read\n",
                     key.c_str());
    }
    lock.lock();
    leaveDisk();
    if (generation != current || loaded) return;
    const bool again = result.fault == StoreFault::busy || result.fault == StoreFault::later;
    if (!result.ok() && !std::exchange(readLogged, true)) {
        std::fprintf(
            stderr,
            "Kestrova storage: could not read the database (%s); the stores go on with "
            "their values in memory%s\n",
            result.fault == StoreFault::busy ? "another process holds it" : result.reason.c_str(),
            again ? " and it is read again with the next batch" : "");
    }
    if (again) {
        retryLater();
        return;
    }
    for (const auto& [kind, key] : dirty) {
        if (kind == StoreKind::device && read[slotOf(kind)].count(key)) continue;
        auto it = values[slotOf(kind)].find(key);
        if (it == values[slotOf(kind)].end()) {
            read[slotOf(kind)].erase(key);
        } else {
            read[slotOf(kind)].insert_or_assign(key, it->second);
        }
    }
    std::erase_if(dirty, [&read](const Key& k) {
        return k.first == StoreKind::device && read[slotOf(k.first)].count(k.second);
    });
    values = std::move(read);
    loaded = true;
    readLogged = false;
    persistent = dir != nullptr;
    writeWhole = writeWhole || whole;
    logDuty = logDuty || !logEmpty;
    if (earlier.found) {
        if (importRule) importRule(earlier.contents);
        // What the database holds already is newer than the earlier files.
        for (std::size_t k = 0; k < kStoreKinds; ++k) {
            for (auto& [key, value] : earlier.contents[k]) {
                if (values[k].emplace(key, value).second) {
                    dirty.emplace(static_cast<StoreKind>(k), key);
                }
            }
        }
        importFrom = dir;
    }
    changed.notify_all();
    due = Clock::now() + kGatherTime;
    accepted(lock);
}

void StoreWriter::Impl::logFault(const StoreResult& result, std::size_t count) {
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

// One try of a batch, waiting for another process's lock until `deadline` at most. `lock` is
// held on entry and on return, not across the disk.
StoreResult StoreWriter::Impl::writeBatch(std::unique_lock<std::mutex>& lock,
                                          Clock::time_point deadline) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = path.empty() ? defaultDataPath() : path;
    connection.waitUntil(std::min(deadline, Clock::now() + kLockPatience));
    bool whole = std::exchange(writeWhole, false);
    const bool secretGoing = std::exchange(secretGone, false);
    inFlight = std::move(dirty);
    dirty.clear();
    auto importing = std::move(importFrom);
    importFrom.reset();
    lock.unlock();

    StoreResult result;
    StoreContent deviceStored;
    if (auto dir = connection.directory(current, where)) {
        result = connection.connect(*dir, current, whole);
        for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
            std::vector<StoreChange> changes;
            lock.lock();
            for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                for (const auto& [key, value] : values[kind]) {
                    if (whole || inFlight.count({static_cast<StoreKind>(kind), key})) {
                        // The first identifier stored stands, whichever process stored it.
                        changes.push_back({static_cast<StoreKind>(kind), key, value,
                                           kind == slotOf(StoreKind::device)});
                    }
                }
            }
            for (const auto& [kind, key] : inFlight) {
                if (!values[slotOf(kind)].count(key)) changes.push_back({kind, key, {}});
            }
            lock.unlock();
            result = connection.database().commit(changes);
            if (result.fault != StoreFault::unusable || attempt > 0) break;
            connection.setAside(*dir, result.reason);  // damage met only now, in a page
            whole = true;
            result = connection.connect(*dir, current, whole);
        }
        if (result.ok()) {
            lock.lock();
            const StoreContent devices = values[slotOf(StoreKind::device)];
            lock.unlock();
            for (const auto& [key, value] : devices) {
                if (auto stored = connection.database().text(StoreKind::device, key)) {
                    deviceStored[key] = *stored;
                }
            }
            if (importing) removeEarlierFiles(*importing);
        }
    }

    lock.lock();
    leaveDisk();
    if (generation != current) {
        inFlight.clear();  // the old directory's, named when it changed
        return result;
    }
    if (result.ok()) {
        for (auto& [key, value] : deviceStored) {
            values[slotOf(StoreKind::device)].insert_or_assign(key, value);
        }
        inFlight.clear();
        failed = busyLogged = unavailableLogged = false;
        logDuty = logDuty || secretGoing;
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

// The log still holds the pages as they were, the removed or replaced secret among them (and
// so may copies set aside earlier): the duty stays until a truncating checkpoint leaves the log
// empty, which another process's read snapshot can put off.
void StoreWriter::Impl::emptyLog(std::unique_lock<std::mutex>& lock) {
    enterDisk(lock);
    const std::uint64_t current = generation;
    const std::string where = path.empty() ? defaultDataPath() : path;
    lock.unlock();
    bool emptied = false;
    if (auto dir = connection.directory(current, where)) {
        bool whole = false;
        connection.waitUntil(Clock::now() + kLockPatience);
        if (connection.connect(*dir, current, whole).ok())
            emptied = connection.database().emptyLog();
        if (emptied) removeSetAsideCopies(*dir);
    }
    lock.lock();
    leaveDisk();
    if (emptied && generation == current) logDuty = false;
    if (logDuty) retryLater();
}

// Everything waiting, tried until `deadline` (lock held). True when all of it is committed.
bool StoreWriter::Impl::writeEverything(std::unique_lock<std::mutex>& lock,
                                        Clock::time_point deadline) {
    if (memoryOnly) {
        if (hasChanges() && !std::exchange(memoryOnlyLogged, true)) {
            std::fprintf(stderr,
                         "Kestrova storage: this process was forked while the store writer was "
                         "writing; its values are kept in memory only\n");
        }
        return !hasChanges();
    }
    if (!loaded) load(lock);
    if (!loaded) return false;
    while (hasChanges()) {
        if (openGroups > 0) {  // values stored together are never committed apart
            retryLater();
            return false;
        }
        const StoreResult result = writeBatch(lock, deadline);
        if (result.ok()) continue;
        if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
            if (result.fault != StoreFault::unavailable) retryLater();
            return false;
        }
    }
    if (logDuty) emptyLog(lock);
    return true;
}

void StoreWriter::Impl::retryLater() {
    if (retryPosted || stopped) return;
    retryPosted = true;
    queue.postAt(Clock::now() + kLockPatience, [this] {
        std::unique_lock lock(mutex);
        retryPosted = false;
        if (held || exiting) return;
        if (!loaded || hasChanges() || logDuty) writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::postBatch() {
    if (batchPosted || !hasChanges() || held || stopped || openGroups > 0) return;
    batchPosted = true;
    queue.postAt(due, [this] {
        std::unique_lock lock(mutex);
        batchPosted = false;
        if (!hasChanges() || held || exiting) return;
        if (Clock::now() < due) return postBatch();
        writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::accepted(std::unique_lock<std::mutex>& lock) {
    if (stopped) {
        writeEverything(lock, Clock::now() + kLockPatience);
        return;
    }
    postBatch();
}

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

void StoreWriter::setDirectory(const std::string& path) {
    flush();
    std::unique_lock lock(impl_->mutex);
    if (!impl_->dirty.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the data directory changed before these values reached "
                     "the disk; they are not stored: %s\n",
                     keyList(impl_->dirty).c_str());
    }
    impl_->path = path;
    ++impl_->generation;
    impl_->loaded = impl_->gaveUp = impl_->persistent = false;
    impl_->values = {};
    impl_->dirty.clear();
    impl_->writeWhole = impl_->secretGone = impl_->logDuty = impl_->failed = false;
    impl_->importFrom.reset();
    impl_->changed.notify_all();
}

std::string StoreWriter::directoryPath() {
    std::lock_guard lock(impl_->mutex);
    return impl_->path.empty() ? defaultDataPath() : impl_->path;
}

bool StoreWriter::persistent() {
    Impl& impl = *shared().impl_;
    std::unique_lock lock(impl.mutex);
    impl.waitForLoad(lock);
    return impl.loaded && impl.persistent && !impl.memoryOnly;
}

std::optional<StoreValue> StoreWriter::value(StoreKind kind, const std::string& key) {
    std::unique_lock lock(impl_->mutex);
    impl_->waitForLoad(lock);
    const StoreContent& content = impl_->values[slotOf(kind)];
    auto it = content.find(key);
    return it == content.end() ? std::nullopt : std::optional<StoreValue>(it->second);
}

StoreWriter::Decision StoreWriter::change(
    StoreKind kind, const std::string& key,
    const std::function<Decision(const StoreValue*)>& decide) {
    std::unique_lock lock(impl_->mutex);
    impl_->waitForLoad(lock);
    const StoreContent& content = impl_->values[slotOf(kind)];
    auto it = content.find(key);
    Decision decision = decide(it == content.end() ? nullptr : &it->second);
    if (decision) {
        impl_->apply(kind, key, *decision);
        if (togetherGroup.depth == 0) impl_->accepted(lock);
    }
    return decision;
}

void StoreWriter::put(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
    change(kind, key, [&value](const StoreValue*) { return Decision(std::move(value)); });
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

std::string StoreWriter::identifier(
    const std::string& key,
    const std::function<std::optional<std::string>(const std::string&)>& accept,
    const std::function<std::string()>& make) {
    std::unique_lock lock(impl_->mutex);
    impl_->waitForLoad(lock);
    const auto stored = [&]() -> std::optional<std::string> {
        const StoreContent& content = impl_->values[slotOf(StoreKind::device)];
        auto it = content.find(key);
        const std::string* text =
            it == content.end() ? nullptr : std::get_if<std::string>(&it->second);
        return text ? accept(*text) : std::nullopt;
    };
    if (auto found = stored()) return *found;
    std::string candidate = make();
    impl_->apply(StoreKind::device, key, candidate);
    // On the writer's thread (the start's preload) it is committed at once: processes starting
    // together then agree on one before either hands it out.
    if (impl_->queue.isCurrent() && !impl_->held) {
        impl_->writeEverything(lock, Clock::now() + kLockPatience);
    } else {
        impl_->accepted(lock);
    }
    return stored().value_or(candidate);
}

void StoreWriter::reread() {
    flush();
    std::unique_lock lock(impl_->mutex);
    impl_->loaded = impl_->gaveUp = false;
    impl_->postLoad();
    const std::uint64_t current = impl_->generation;
    impl_->changed.wait_for(lock, kExitPatience,
                            [&] { return impl_->loaded || impl_->generation != current; });
}

bool StoreWriter::lastCommitFailed() {
    std::lock_guard lock(impl_->mutex);
    return impl_->failed;
}

void StoreWriter::setImportRule(void (*rule)(StoreContents&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->importRule = rule;
}

StoreWriter::Together::Together() {
    if (togetherGroup.depth++ > 0) return;
    Impl& impl = *StoreWriter::shared().impl_;
    std::lock_guard lock(impl.mutex);
    ++impl.openGroups;
}

StoreWriter::Together::~Together() {
    if (--togetherGroup.depth > 0) return;
    std::vector<Key> keys = std::move(togetherGroup.keys);
    togetherGroup.keys.clear();
    const bool refused = std::exchange(togetherGroup.refused, false);
    Impl& impl = *StoreWriter::shared().impl_;
    std::unique_lock lock(impl.mutex);
    --impl.openGroups;
    if (refused) {
        // A value of the group was refused: the others are not kept beside what remains of its
        // pair.
        for (const auto& [kind, key] : keys) {
            if (impl.values[slotOf(kind)].erase(key) == 0) continue;
            impl.dirty.emplace(kind, key);
            std::fprintf(stderr,
                         "Kestrova storage: \"%s\" is not stored: it was stored with a value "
                         "that was refused\n",
                         key.c_str());
        }
    }
    if (impl.hasChanges()) impl.accepted(lock);  // its own, and any put off while it was open
}

void StoreWriter::loadInBackground(std::function<void()> job, bool now) {
    if (job) impl_->queue.post(std::move(job), now);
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
    // The deadline runs on a queue of its own: a writer held up in SQLite cannot hold it back.
    impl_->deadlines.postAt(answer->deadline(), [impl = impl_] { impl->answerOverdue(); });
    impl_->queue.post([impl = impl_, answer] {
        std::unique_lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock, answer->deadline());
        lock.unlock();
        if (!written) impl->answerOverdue();  // told with the keys not on disk yet
        lock.lock();
        std::erase(impl->answers, answer);
        lock.unlock();
        answer->give(written);
    });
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
