#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"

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

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const StoreValue& a, const StoreValue& b) {
    if (const double* x = std::get_if<double>(&a); x && b.index() == a.index()) {
        return std::memcmp(x, &std::get<double>(b), sizeof(double)) == 0;
    }
    return a == b;
}

std::string newIdentifier() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

// The `Together` scopes alive on this thread and the keys they changed (a forked child keeps
// them).
struct Group {
    int depth = 0;
    std::vector<Key> keys;
    bool refused = false;
};
thread_local Group togetherGroup;

// A read before the load is a fault of its caller: said once, never answered from an empty map.
void sayReadBeforeTheLoad(const std::string& key) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr,
                 "Kestrova storage: \"%s\" was read before the stores were loaded; nothing is "
                 "known of it yet, and none is answered\n",
                 key.c_str());
}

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
    // Where the writer is. The values exist from `idle` on.
    enum class State {
        unloaded,    // the directory in force is not read, nor touched, yet
        loading,     // its load is asked for: queued, under way, or tried again later
        idle,        // loaded; nothing is waiting (or a `Together` holds it back)
        gathering,   // loaded; changes wait for the batch posted for `due`
        failing,     // loaded; the last try failed and is tried again at `due`
        memoryOnly,  // loaded; nothing is written (a refused directory; forked during a write)
    };

    // Over everything below; never held across the disk, so a fork (which takes it) never waits
    // for one.
    std::mutex mutex;
    SerialQueue queue{"store writer", SerialQueue::StopAtExit::no};  // stopped by `stop`
    SerialQueue deadlines{"store answers", SerialQueue::StopAtExit::yes};
    StoreDatabase db;     // used only by the writer's thread, in the disk
    bool inDisk = false;  // a job of the writer's thread works in the files (unlocked)

    State state = State::unloaded;
    std::string path;  // as the host named it; "" for the default
    std::uint64_t generation = 1;
    // Before the load: the changes that decided nothing, laid over it when it lands.
    StoreContents values;
    std::set<Key> dirty;      // changed since the last commit
    std::set<Key> inFlight;   // in the commit under way
    std::set<Key> unsynced;   // committed, not yet forced to the disk
    bool writeWhole = false;  // the database is new: every value goes in
    bool secretGone = false;  // a keychain value was removed or replaced: the log is to be emptied
    std::shared_ptr<const StoreDirectory> importFrom;  // earlier files to remove once committed
    int openGroups = 0;                                // `Together` scopes alive
    Clock::time_point due;
    StoreFault lastFault = StoreFault::none;  // of the last try; logged once while it lasts
    std::vector<std::function<void()>> loadAnswers;
    std::vector<std::shared_ptr<DiskAnswer>> diskAnswers;
    void (*importRule)(StoreContents&) = nullptr;

    Impl() {
        fork_guard::add(fork_guard::Rank::writer,
                        {[](void* p) { static_cast<Impl*>(p)->mutex.lock(); },
                         [](void* p) { static_cast<Impl*>(p)->mutex.unlock(); },
                         [](void* p) { static_cast<Impl*>(p)->afterForkInChild(); }, this});
    }

    bool isLoaded() const { return state >= State::idle; }
    bool hasChanges() const { return !dirty.empty() || writeWhole || importFrom; }
    std::string directoryPath() const { return path.empty() ? defaultDataPath() : path; }

    // The writer's queue runs every step of the disk, for the setting it was posted for.
    void post(Clock::time_point when) {
        queue.postAt(when, [this, current = generation] {
            std::unique_lock lock(mutex);
            if (current != generation) return;
            if (state == State::loading) {
                load(lock);
            } else if (state == State::gathering || state == State::failing) {
                writeEverything(lock, Clock::now() + kLockPatience);
            }
        });
    }

    void apply(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
        StoreContent& content = values[slotOf(kind)];
        // Before the load, a keychain change may replace a stored secret.
        secretGone =
            secretGone || (kind == StoreKind::keychain && (!isLoaded() || content.count(key)));
        if (value) {
            content.insert_or_assign(key, std::move(*value));
        } else {
            content.erase(key);
        }
        dirty.emplace(kind, key);
        if (togetherGroup.depth > 0) togetherGroup.keys.emplace_back(kind, key);
    }

    // After a change: a batch is due soon, unless one is posted or a `Together` holds it back.
    void accepted() {
        if (state == State::memoryOnly && lastFault != StoreFault::unavailable) {
            lastFault = StoreFault::unavailable;
            std::fprintf(stderr,
                         "Kestrova storage: this process was forked while the store writer was "
                         "in the disk; its values are kept in memory only\n");
        }
        if (state != State::idle || openGroups > 0) return;
        state = State::gathering;
        due = Clock::now() + kGatherTime;
        post(due);
    }

    void logFault(const StoreResult& result, const char* what) {
        if (std::exchange(lastFault, result.fault) == result.fault) return;
        std::fprintf(stderr, "Kestrova storage: %s (%s); %s\n",
                     what == nullptr ? "could not read the database" : what,
                     result.fault == StoreFault::busy ? "another process holds the database"
                                                      : result.reason.c_str(),
                     what == nullptr ? "it is read again shortly"
                                     : "they are kept in memory and tried again");
    }

    // The load, on the writer's thread (`lock` held on entry and return, not across the disk).
    void load(std::unique_lock<std::mutex>& lock) {
        const std::uint64_t current = generation;
        const std::string where = directoryPath();
        inDisk = true;
        lock.unlock();
        db.letGoUnless(current);  // the last directory's: let go of at once
        StoreContents read;
        EarlierFiles earlier;
        StoreResult result{StoreFault::unavailable, "forked while the database was in use"};
        bool whole = false;
        auto dir = db.usable() ? db.directory(current, where) : nullptr;
        if (dir) {
            db.waitUntil(Clock::now() + kLockPatience);
            result = db.load(*dir, current, kValueLimit, read, whole);
            if (result.ok()) earlier = readEarlierFiles(*dir);
        } else if (db.usable()) {
            result = {};  // refused by the guard: nothing of it is read, and nothing is there
        }
        lock.lock();
        inDisk = false;
        if (generation != current || state != State::loading) return;
        if (!db.usable()) {
            std::fprintf(stderr,
                         "Kestrova storage: this process was forked while the stores were being "
                         "read; they cannot be read in this process\n");
            return;
        }
        if (!result.ok()) {
            logFault(result, nullptr);
            post(Clock::now() + kLockPatience);
            return;
        }
        // A refused directory was logged as such: its values are in memory only.
        lastFault = dir ? StoreFault::none : StoreFault::unavailable;
        const std::set<Key> meanwhile = std::exchange(dirty, {});
        if (earlier.found) {
            if (importRule) importRule(earlier.contents);
            for (std::size_t k = 0; k < kStoreKinds; ++k) {  // what the database holds is newer
                for (auto& [key, value] : earlier.contents[k]) {
                    if (read[k].emplace(key, value).second) dirty.emplace(StoreKind(k), key);
                }
            }
            importFrom = dir;
        }
        for (const auto& [kind, key] : meanwhile) {  // changes made meanwhile stay over the load
            auto it = values[slotOf(kind)].find(key);
            if (it == values[slotOf(kind)].end()) {
                read[slotOf(kind)].erase(key);
            } else {
                read[slotOf(kind)].insert_or_assign(key, it->second);
            }
            dirty.emplace(kind, key);
        }
        values = std::move(read);
        writeWhole = whole;
        state = dir ? State::idle : State::memoryOnly;
        // The first identifier stored stands for every process: one claimed here is committed
        // before anyone is told of the load, so processes starting together agree on one.
        if (!values[slotOf(StoreKind::device)].count(kIdentifierKey)) {
            apply(StoreKind::device, kIdentifierKey, newIdentifier());
            if (state == State::idle) writeBatches(lock, Clock::now() + kLockPatience);
        }
        auto answers = std::exchange(loadAnswers, {});
        lock.unlock();
        for (auto& then : answers) RunLoop::main().enqueue(std::move(then));
        lock.lock();
        if (generation == current && state == State::idle &&
            (hasChanges() || !unsynced.empty() || secretGone)) {
            state = State::gathering;
            due = Clock::now();
            post(due);
        }
    }

    // One try of a batch, waiting for another process's lock until `deadline` at most. `lock`
    // is held on entry and on return, not across the disk.
    StoreResult writeBatch(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        const std::uint64_t current = generation;
        const std::string where = directoryPath();
        bool whole = std::exchange(writeWhole, false);
        inFlight = std::move(dirty);
        dirty.clear();
        auto importing = std::move(importFrom);
        importFrom.reset();
        inDisk = true;
        lock.unlock();

        StoreResult result{StoreFault::unavailable, "the directory is refused"};
        std::optional<std::string> identifier;
        if (auto dir = db.directory(current, where)) {
            db.waitUntil(std::min(deadline, Clock::now() + kLockPatience));
            result = db.connect(*dir, current, whole);
            for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
                std::vector<StoreChange> changes;
                lock.lock();
                for (std::size_t kind = 0; kind < kStoreKinds; ++kind) {
                    for (const auto& [key, value] : values[kind]) {
                        if (whole || inFlight.count({StoreKind(kind), key})) {
                            // The first identifier stored stands, whichever process stored it.
                            changes.push_back(
                                {StoreKind(kind), key, value, kind == slotOf(StoreKind::device)});
                        }
                    }
                }
                for (const auto& [kind, key] : inFlight) {
                    if (!values[slotOf(kind)].count(key)) changes.push_back({kind, key, {}});
                }
                lock.unlock();
                result = db.commit(*dir, changes, whole);
                if (result.fault != StoreFault::unusable) break;
                result = db.connect(*dir, current, whole);  // set aside: a new one, written whole
            }
            if (result.ok()) {
                identifier =
                    deviceIdentifierIn(db.text(StoreKind::device, kIdentifierKey).value_or(""));
                if (importing) removeEarlierFiles(*importing);
            }
        }

        lock.lock();
        inDisk = false;
        if (generation != current) {
            inFlight.clear();  // the old directory's, named when it changed
            return result;
        }
        if (result.ok()) {
            if (identifier) {
                values[slotOf(StoreKind::device)].insert_or_assign(kIdentifierKey, *identifier);
            }
            unsynced.merge(inFlight);
            inFlight.clear();
            lastFault = StoreFault::none;
            return result;
        }
        // Tried again with the stores' latest values: the keys stay marked.
        const std::size_t count = inFlight.size();
        dirty.insert(inFlight.begin(), inFlight.end());
        inFlight.clear();
        writeWhole = writeWhole || whole;
        if (!importFrom) importFrom = std::move(importing);
        if (result.fault != StoreFault::busy || Clock::now() >= deadline) {
            logFault(result, ("could not store " + std::to_string(count) + " value(s)").c_str());
        }
        return result;
    }

    // Every change committed (another process's lock waited for until `deadline`); false when
    // something is left, the writer then failing or held back by a `Together`.
    bool writeBatches(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        while (hasChanges()) {
            if (openGroups > 0) {  // values stored together are never committed apart
                if (state != State::memoryOnly) state = State::idle;  // the scope's end resumes
                return false;
            }
            const StoreResult result = writeBatch(lock, deadline);
            if (result.ok() || (result.fault == StoreFault::busy && Clock::now() < deadline)) {
                continue;
            }
            tryAgain(result.fault != StoreFault::unavailable);
            return false;
        }
        return true;
    }

    // Tried again after `kLockPatience`, or (`later` false: the directory cannot be written)
    // with the next change.
    void tryAgain(bool later) {
        if (state == State::memoryOnly) return;
        state = later ? State::failing : State::idle;
        if (later) {
            due = Clock::now() + kLockPatience;
            post(due);
        }
    }

    // A step of the disk that needs no values: forced to the disk, or the log emptied (after a
    // secret went: the log still holds its pages, and so may copies set aside earlier; another
    // process's read snapshot can put the truncating checkpoint off).
    bool diskStep(std::unique_lock<std::mutex>& lock, bool syncing) {
        const std::uint64_t current = generation;
        const std::string where = directoryPath();
        if (!syncing) secretGone = false;
        inDisk = true;
        lock.unlock();
        bool done = false;
        if (auto dir = db.directory(current, where)) {
            bool whole = false;
            db.waitUntil(Clock::now() + kLockPatience);
            if (db.connect(*dir, current, whole).ok()) done = syncing ? db.sync() : db.emptyLog();
            if (done && !syncing) dir->removeSetAside();
        }
        lock.lock();
        inDisk = false;
        if (generation != current) return true;
        if (syncing) {
            if (done) unsynced.clear();
            if (!done)
                logFault({StoreFault::later, "the disk did not take them"},
                         "could not force the values to the disk");
        } else {
            secretGone = secretGone || !done;
        }
        return done;
    }

    // Everything waiting, tried until `deadline` (lock held): committed, forced to the disk, and
    // the log emptied when a secret went. True when all of it is done.
    bool writeEverything(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        if (!isLoaded() || state == State::memoryOnly) return !hasChanges();
        while (true) {
            if (!writeBatches(lock, deadline)) return false;
            if (!unsynced.empty() && !diskStep(lock, true)) {
                tryAgain(true);
                return false;
            }
            if (hasChanges()) continue;
            // Another process's read snapshot can put the log's emptying off: the values are on
            // disk all the same, and it is tried again.
            const bool emptied = !secretGone || diskStep(lock, false);
            if (hasChanges()) continue;
            if (state == State::gathering || state == State::failing) state = State::idle;
            if (!emptied) tryAgain(true);
            return true;
        }
    }

    // Answers whose deadline has passed are given now, the values not on disk yet.
    void answerOverdue() {
        std::vector<std::shared_ptr<DiskAnswer>> overdue;
        std::set<Key> keys;
        {
            std::lock_guard lock(mutex);
            const auto now = Clock::now();
            std::erase_if(diskAnswers, [&](const std::shared_ptr<DiskAnswer>& answer) {
                if (answer->deadline() > now) return false;
                overdue.push_back(answer);
                return true;
            });
            keys = dirty;
            keys.insert(inFlight.begin(), inFlight.end());
            keys.insert(unsynced.begin(), unsynced.end());
        }
        for (auto& answer : overdue) {
            std::fprintf(stderr,
                         "Kestrova storage: the host is told before the values are on disk: the "
                         "database has not answered for %lld ms; not on disk yet: %s\n",
                         static_cast<long long>(kEndPatience.count()), keyList(keys).c_str());
            answer->give(false);
        }
    }

    // In the child (the lock taken before the fork): no other thread of the parent lives on. A
    // connection a thread was inside is left untouched for ever; the waiting changes and answers
    // are the parent's.
    void afterForkInChild() {
        db.forked(inDisk);
        if (inDisk && isLoaded()) state = State::memoryOnly;
        if (!inDisk && state == State::loading) state = State::unloaded;  // its job stayed behind
        if (state == State::gathering || state == State::failing) state = State::idle;
        inDisk = false;
        static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
        parentsAnswers->insert(parentsAnswers->end(), diskAnswers.begin(), diskAnswers.end());
        diskAnswers.clear();  // never run nor destroyed here
        if (!isLoaded()) values = {};
        dirty.clear();
        inFlight.clear();
        unsynced.clear();
        writeWhole = secretGone = false;
        importFrom.reset();
        openGroups = togetherGroup.depth > 0 ? 1 : 0;
        mutex.unlock();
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

void StoreWriter::setDirectory(const std::string& path) {
    bool written;
    {
        std::lock_guard lock(impl_->mutex);
        written = !impl_->isLoaded() || !impl_->hasChanges();
    }
    if (!written) flush();
    std::unique_lock lock(impl_->mutex);
    if (!impl_->dirty.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the data directory changed before these values reached "
                     "the disk; they are not stored: %s\n",
                     keyList(impl_->dirty).c_str());
    }
    impl_->path = path;
    ++impl_->generation;
    impl_->values = {};
    impl_->dirty.clear();
    impl_->unsynced.clear();
    impl_->writeWhole = impl_->secretGone = false;
    impl_->importFrom.reset();
    impl_->lastFault = StoreFault::none;
    // A load asked for and not answered yet reads the new directory.
    impl_->state = impl_->loadAnswers.empty() ? Impl::State::unloaded : Impl::State::loading;
    if (impl_->state == Impl::State::loading) impl_->post(Clock::now());
}

std::string StoreWriter::directoryPath() {
    std::lock_guard lock(impl_->mutex);
    return impl_->directoryPath();
}

void StoreWriter::whenLoaded(std::function<void()> then) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->isLoaded()) {
            impl_->loadAnswers.push_back(std::move(then));
            if (impl_->state == Impl::State::unloaded) {
                impl_->state = Impl::State::loading;
                impl_->post(Clock::now());
            }
            return;
        }
    }
    RunLoop::main().enqueue(std::move(then));
}

bool StoreWriter::loaded() {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLoaded();
}

std::optional<StoreValue> StoreWriter::value(StoreKind kind, const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isLoaded()) {
        sayReadBeforeTheLoad(key);
        return std::nullopt;
    }
    const StoreContent& content = impl_->values[slotOf(kind)];
    auto it = content.find(key);
    return it == content.end() ? std::nullopt : std::optional<StoreValue>(it->second);
}

std::optional<std::string> StoreWriter::deviceIdentifier() {
    auto stored = value(StoreKind::device, kIdentifierKey);
    const std::string* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool StoreWriter::change(StoreKind kind, const std::string& key,
                         const std::function<Decision(const StoreValue*)>& decide) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isLoaded()) return false;
    const StoreContent& content = impl_->values[slotOf(kind)];
    auto it = content.find(key);
    if (Decision decision = decide(it == content.end() ? nullptr : &it->second)) {
        impl_->apply(kind, key, std::move(*decision));
        impl_->accepted();
    }
    return true;
}

void StoreWriter::put(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
    if (value && !fits(key, *value)) value.reset();
    std::lock_guard lock(impl_->mutex);
    if (impl_->isLoaded()) {
        const StoreContent& content = impl_->values[slotOf(kind)];
        auto it = content.find(key);
        const bool same = it == content.end() ? !value : value && sameValue(it->second, *value);
        if (same) return;  // nothing changed, nothing to write
    }
    impl_->apply(kind, key, std::move(value));
    impl_->accepted();
}

bool StoreWriter::fits(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    if (key.size() + (text ? text->size() : sizeof(double)) <= kValueLimit) return true;
    std::fprintf(stderr,
                 "Kestrova storage: the value of \"%s\" is larger than a stored value may be "
                 "(%zu KiB); it is not stored%s\n",
                 key.c_str(), kValueLimit / 1024,
                 togetherGroup.depth > 0 ? ", nor the values stored with it" : "");
    if (togetherGroup.depth > 0) togetherGroup.refused = true;
    return false;
}

bool StoreWriter::synchronized() {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLoaded() && impl_->state != Impl::State::memoryOnly &&
           impl_->lastFault == StoreFault::none;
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
    std::lock_guard lock(impl.mutex);
    --impl.openGroups;
    if (refused) {
        // A value of the group was refused: the others are not kept beside what remains of its
        // pair.
        for (const auto& [kind, key] : keys) {
            if (impl.isLoaded() && !impl.values[slotOf(kind)].count(key)) continue;
            impl.apply(kind, key, std::nullopt);
            std::fprintf(stderr,
                         "Kestrova storage: \"%s\" is not stored: it was stored with a value "
                         "that was refused\n",
                         key.c_str());
        }
    }
    if (impl.hasChanges()) impl.accepted();  // its own, and any put off while it was open
}

bool StoreWriter::flush() {
    fork_guard::assertNoneHeld("waiting for the store writer");
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->isLoaded()) return impl_->dirty.empty();  // nothing is written before the load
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
        std::lock_guard lock(impl_->mutex);
        impl_->diskAnswers.push_back(answer);
    }
    // The deadline runs on a queue of its own: a writer held up in SQLite cannot hold it back.
    impl_->deadlines.postAt(answer->deadline(), [impl = impl_] { impl->answerOverdue(); });
    impl_->queue.post([impl = impl_, answer] {
        std::unique_lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock, answer->deadline());
        lock.unlock();
        if (!written) impl->answerOverdue();  // told with the keys not on disk yet
        lock.lock();
        std::erase(impl->diskAnswers, answer);
        lock.unlock();
        answer->give(written);
    });
}

void StoreWriter::resetForTesting() {
    std::string path;
    {
        std::lock_guard lock(impl_->mutex);
        path = impl_->path;
    }
    setDirectory(path);
}

void StoreWriter::stop() {
    if (!impl_->queue.isCurrent()) {
        const auto deadline = Clock::now() + kExitPatience;
        impl_->queue.post([impl = impl_, deadline] {
            std::unique_lock lock(impl->mutex);
            impl->writeEverything(lock, deadline);
        });
        if (!impl_->queue.waitUntilDone(kExitPatience + std::chrono::milliseconds(200))) {
            std::fprintf(stderr,
                         "Kestrova storage: the store writer was still in the disk when the "
                         "process ended\n");
        }
    }
    impl_->queue.stop();
    std::lock_guard lock(impl_->mutex);
    std::set<Key> lost = impl_->dirty;
    lost.insert(impl_->inFlight.begin(), impl_->inFlight.end());
    if (!lost.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before these values reached the "
                     "database; they are lost: %s\n",
                     keyList(lost).c_str());
    } else if (!impl_->unsynced.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before the last values committed were "
                     "forced to the disk; they are in the database, and only a power cut before "
                     "the system writes them would lose them\n");
    }
}

void DataDirectory::set(const std::string& path) {
    StoreWriter::shared().setDirectory(path);
}

std::string DataDirectory::path() {
    return StoreWriter::shared().directoryPath();
}

}  // namespace kestrova::platform
