/*
 * Keeps the stores' contents in memory as a mirror and commits the changes in batches on a serial
 * queue. A put changes the mirror under the mutex and notes the key as dirty; postBatch then
 * queues one job for the time due, and writeEverything does the commit. flush, claim, whenOnDisk
 * and stop commit without waiting for that time. A Together scope holds back its thread's changes
 * and applies them in one go when the outermost scope ends. Once stop has ended the queue, callers
 * commit on their own thread.
 */
#include "kestrova/platform/foundation/StoreWriter.h"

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
#include "kestrova/platform/foundation/StoreWriterImpl.h"

namespace kestrova::platform {

namespace {

using store_writer::Clock;
using store_writer::DiskAnswer;
using store_writer::Key;
using store_writer::keyList;
using store_writer::slotOf;

// The changes of the `Together` scopes alive on this thread (a forked child keeps them).
struct Group {
    int depth = 0;
    std::vector<StoreChange> changes;
    bool refused = false;
};
thread_local Group togetherGroup;

// A value that is not text counts as one double, so a number under a 6-byte key comes to 6 + 8 =
// 14 bytes.
std::size_t sizeOf(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return key.size() + (text ? text->size() : sizeof(double));
}

}  // namespace

namespace store_writer {

// The keys, quoted, for the log (never the values).
std::string keyList(const std::set<Key>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

}  // namespace store_writer

StoreWriter::Impl::Impl() {
    // Both mutexes are held across the fork, so the child's copy of the mirror and the sets is not
    // caught halfway through a change. The order, commitMutex before mutex, has to match that of
    // other code taking both, or the two could deadlock.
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
void StoreWriter::Impl::afterForkInChild() {
    if (db) inherited = std::move(db);
    // Holds a reference to each answer and is never deleted, so clearing the list does not destroy
    // the callbacks and what they captured.
    static auto* parentsAnswers = new std::vector<std::shared_ptr<DiskAnswer>>();
    parentsAnswers->insert(parentsAnswers->end(), answers.begin(), answers.end());
    answers.clear();  // never run nor destroyed here
    // Writing these stays with the parent. The mirror is kept, so the child still reads the
    // values.
    dirty.clear();
    inFlight.clear();
    writeWhole = secretGone = false;
    importFrom.reset();
    batchPosted = retryPosted = held = failed = exiting = false;
    mutex.unlock();
    commitMutex.unlock();
}

void StoreWriter::Impl::apply(const StoreChange& change) {
    StoreContent& content = mirror[slotOf(change.kind)];
    // Has to come before the change: afterwards a keychain key that is new would count as one
    // whose old value was replaced.
    secretGone = secretGone || (change.kind == StoreKind::keychain && content.count(change.key));
    if (change.value) {
        content.insert_or_assign(change.key, *change.value);
    } else {
        content.erase(change.key);
    }
    // The first change of a batch sets the time and later ones do not move it, so a steady stream
    // of puts cannot postpone the commit. Two puts of one key leave one dirty entry, and the
    // mirror holds the later value.
    if (dirty.empty()) due = Clock::now() + kGatherTime;
    dirty.emplace(change.kind, change.key);
}

// Answers whose deadline has passed are given now, the values not on disk yet.
void StoreWriter::Impl::answerOverdue() {
    // Taken off the list under the mutex but given after it is released, so that whatever an
    // answer runs can call the writer without locking the mutex twice.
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

void StoreWriter::Impl::retryLater() {
    if (retryPosted || stopped) return;
    retryPosted = true;
    queue.postAt(Clock::now() + std::chrono::milliseconds(250), [this] {
        std::unique_lock lock(mutex);
        // Reset before the attempt, so that a further retry can be posted if this one fails.
        retryPosted = false;
        if (waiting() && !held && !exiting) writeEverything(lock, Clock::now() + kLockPatience);
    });
}

void StoreWriter::Impl::postBatch() {
    if (batchPosted || !waiting() || held || stopped) return;
    batchPosted = true;
    queue.postAt(due, [this] {
        std::unique_lock lock(mutex);
        batchPosted = false;
        if (!waiting() || held || exiting) return;
        // The time due can be later than the one this job was posted for: a flush in between
        // empties the dirty set, and the next put sets a new time but posts nothing, as
        // batchPosted is still true. The job then posts itself again for the new time.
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

bool StoreWriter::persistent() {
    Impl& impl = *shared().impl_;
    std::lock_guard lock(impl.mutex);
    return impl.persistent && impl.generation == DataDirectory::generation();
}

// Tries three times: the mirror as it is, the mirror after a load on the queue, and a load on the
// calling thread if the queue did not bring it up to date within kExitPatience. Returns a copy, so
// later changes do not show in it.
StoreContent StoreWriter::contentOf(StoreKind kind) {
    const auto current = [this] {
        return impl_->loaded && impl_->generation == DataDirectory::generation();
    };
    {
        std::lock_guard lock(impl_->mutex);
        if (current()) return impl_->mirror[slotOf(kind)];
    }
    // On the queue's own thread the wait would be for a job that cannot start before this one
    // returns.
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
    // Read back rather than returning the candidate, since the commit may have left another value
    // under the key. Something other than text gives none.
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
    // Kept aside until the outermost scope ends; contentOf does not show the change before then.
    if (togetherGroup.depth > 0) {
        togetherGroup.changes.push_back({kind, key, std::move(value)});
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->apply({kind, key, std::move(value)});
    impl_->accepted(lock);
}

// A size equal to the limit still fits. put does not ask this itself, so a caller has to before it
// stores; inside a Together scope one refusal turns the group's other values into removals.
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
            // Turns the change into a removal, so an older value goes too: if A is put and B
            // refused, A ends up with no value at all, not its previous one.
            change.value.reset();
        }
    }
    Impl& impl = *StoreWriter::shared().impl_;
    void (*forget[kStoreKinds])(const std::string&) = {};
    {
        std::unique_lock lock(impl.mutex);
        // One hold of the mutex covers the whole group, so that a commit taking it before or after
        // gets all of the changes or none.
        for (const StoreChange& change : changes) impl.apply(change);
        // Copied so that the functions run after the mutex is released and may call the writer.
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
    // Shared with the job, since a flush that times out returns while the job may still run and
    // write its result.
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
        // The deadline was set when whenOnDisk was called, so time spent in the queue counts
        // against it.
        const bool written = impl->writeEverything(lock, answer->deadline());
        // Off the list before answerOverdue runs, so that it is not given there as well; the mutex
        // is released first because answerOverdue locks it.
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
    // Puts made during the hold posted no batch, so one is posted now for what waits.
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
        // Set before the job is posted, so time in the queue counts. The wait below is 200 ms
        // longer, which leaves a commit that runs to the deadline time to return.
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
    // Called without the mutex, which a job still running may need to finish.
    impl_->queue.stop();
    std::lock_guard lock(impl_->mutex);
    // Set once the queue has ended: from here on put, flush and whenOnDisk commit on the caller's
    // thread.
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
