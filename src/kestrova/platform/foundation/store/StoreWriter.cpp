// The store writer's public face: values read and set, groups kept together, the directory, and
// the waits for the disk. Its state and its steps on the disk are StoreWriterImpl.h and
// StoreWriterSteps.cpp.
#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriterImpl.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Key = StoreKey;
using Lock = std::unique_lock<std::mutex>;

// The group (`Together`) open on this thread: the keys it read or changed, its first refusal. A
// plain pointer: a forked child keeps an open group, and would run the parent's destructors.
struct Group {
    std::set<Key> keys;
    std::string refusal;
};
thread_local Group* group = nullptr;

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const StoreValue& a, const StoreValue& b) {
    const double *x = std::get_if<double>(&a), *y = std::get_if<double>(&b);
    return x && y ? std::memcmp(x, y, sizeof *x) == 0 : a == b;
}

}  // namespace

// In the child, the lock taken before the fork: no other thread of the parent lives on. The open
// group is this file's.
void StoreWriter::Impl::afterForkInChild() {
    db.forked(inDisk);
    openGroups = group ? 1 : 0;
    move(Event::forked);
    inDisk = false;
    dropChanges();
    mutex.unlock();
}

StoreWriter& StoreWriter::shared() {
    static StoreWriter* writer = [] {  // never destroyed: stores write during static teardown
        auto* made = new StoreWriter();
        std::atexit([] { StoreWriter::shared().stop(); });
        return made;
    }();
    return *writer;
}

StoreWriter::StoreWriter() : impl_(new Impl()) {}

bool DataDirectory::set(const std::string& path) {
    return StoreWriter::shared().setDirectory(path);
}

std::string DataDirectory::path() {
    return StoreWriter::shared().directoryPath();
}

std::string StoreWriter::directoryPath() {
    std::lock_guard lock(impl_->mutex);
    return impl_->directoryPath();
}

void StoreWriter::setDirectoryInUse(bool (*inUse)()) {
    impl_->directoryInUse = inUse;
}

bool StoreWriter::setDirectory(const std::string& path) {
    if (auto inUse = impl_->directoryInUse.load(); inUse && isMainThread() && inUse()) {
        storeLog("DataDirectory::set(\"" + path +
                 "\") refused: a checkout is on screen and its stores stay where they are; set it "
                 "before a start or after the checkout's end");
        return false;
    }
    // What was accepted for the old directory is written there first, a load under way landed
    // for it (a sign-out laid over it is that directory's, never the next one's); a commit may be
    // under way too.
    const bool written = flush(true);
    std::lock_guard lock(impl_->mutex);
    impl_->sayWaiting(
        "the data directory changed before these values reached the disk; they are not stored: ",
        true);
    impl_->left = {impl_->generation, written && impl_->dirty.empty()};
    impl_->named = true;
    impl_->path = path;
    ++impl_->generation;
    impl_->move(Impl::Event::directorySet);
    impl_->dropChanges();  // unloaded: the values go too
    return true;
}

std::string StoreWriter::loadTrouble() {
    std::lock_guard lock(impl_->mutex);
    return impl_->loadTrouble;
}

void StoreWriter::whenLoaded(std::function<void()> then) {
    if (std::lock_guard lock(impl_->mutex); !impl_->isLoaded()) {
        impl_->loadAnswers.push_back(std::move(then));
        impl_->move(Impl::Event::loadAsked);
        return;
    }
    RunLoop::main().enqueue(std::move(then));
}

void StoreWriter::goOnWithoutLoad(const std::string& waited) {
    std::lock_guard lock(impl_->mutex);
    impl_->goOnWithoutLoad(waited);
}

bool StoreWriter::loaded() {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLoaded();
}

bool StoreWriter::directoryChosen() {
    std::lock_guard lock(impl_->mutex);
    return impl_->named || impl_->phase != Impl::Phase::unloaded;
}

void StoreWriter::refuse(const std::string& key, const std::string& why) {
    if (!group) return storeLog("the value of \"" + key + "\" " + why + "; it is not stored");
    if (group->refusal.empty()) group->refusal = "the value of \"" + key + "\" " + why;
}

std::optional<StoreValue> StoreWriter::value(StoreKind kind, const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->isLoaded()) {
        const StoreValue* stored = impl_->stored(kind, key);
        return stored ? std::optional<StoreValue>(*stored) : std::nullopt;
    }
    if (group) {
        group->keys.emplace(kind, key);
        refuse(key, "was read before the stores were loaded");  // what the group decides on it
    } else {  // a fault of its caller: said, never answered from values not loaded
        storeLog("\"" + key +
                 "\" was read before the stores were loaded; nothing is known of it "
                 "yet, and none is answered");
    }
    return std::nullopt;
}

StoreWriter::Outcome StoreWriter::set(StoreKind kind, const std::string& key,
                                      std::optional<StoreValue> value, Expect expect,
                                      const char* refusal) {
    Impl& w = *impl_;
    std::lock_guard lock(w.mutex);
    if (group) group->keys.emplace(kind, key);
    const bool loaded = w.isLoaded();
    if (!loaded && expect != Expect::anything) {
        refuse(key, "was to be changed before the stores were loaded");
        return Outcome::notLoaded;
    }
    const StoreValue* stored = loaded ? w.stored(kind, key) : nullptr;
    if (expect != Expect::anything && !stored != (expect == Expect::absent)) return Outcome::unmet;
    if (loaded && (stored ? value && sameValue(*stored, *value) : !value)) return Outcome::done;
    if (refusal) {
        refuse(key, refusal);
        return Outcome::refused;
    }
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    const bool fit = !value || key.size() + (text ? text->size() : sizeof(double)) <= kValueLimit;
    if (!fit) {
        refuse(key, "is larger than a stored value may be (" + std::to_string(kValueLimit / 1024) +
                        " KiB)");
        value.reset();
    }
    if (fit || !loaded || stored) {
        w.apply(kind, key, std::move(value));
        w.move(Impl::Event::changed);
    }
    return fit ? Outcome::done : Outcome::refused;
}

bool StoreWriter::synchronized() {
    std::lock_guard lock(impl_->mutex);
    return impl_->phase == Impl::Phase::loaded && !impl_->failing;
}

void StoreWriter::setImportRule(void (*rule)(StoreContents&)) {
    std::lock_guard lock(impl_->mutex);
    impl_->importRule = rule;
}

StoreWriter::Together::Together() : outer_(!group) {
    if (!outer_) return;
    group = new Group();
    std::lock_guard lock(shared().impl_->mutex);
    ++shared().impl_->openGroups;
}

bool StoreWriter::Together::refused() const {
    return group && !group->refusal.empty();
}

bool StoreWriter::Together::end() {
    if (std::exchange(ended_, true) || !group) return true;
    if (!outer_) return group->refusal.empty();
    const std::unique_ptr<Group> ended(std::exchange(group, nullptr));
    Impl& w = *shared().impl_;
    std::lock_guard lock(w.mutex);
    if (!ended->refusal.empty()) {
        // A half refused: the whole group goes (laid over a load not landed), no half left alone.
        for (const auto& [kind, key] : ended->keys) {
            if (!w.isLoaded() || w.stored(kind, key)) w.apply(kind, key, std::nullopt);
        }
        storeLog("values stored together are kept both or neither: " + ended->refusal +
                 ", so none of them is kept: " + quotedKeys(ended->keys));
    }
    --w.openGroups;
    w.move(Impl::Event::changed);
    return ended->refusal.empty();
}

bool StoreWriter::flush(bool andClose) {
    fork_guard::assertNoneHeld("waiting for the store writer");
    // Nothing is written before the load; changes laid over a load under way wait for it.
    if (std::lock_guard lock(impl_->mutex);
        !impl_->isLoaded() && (impl_->phase == Impl::Phase::unloaded || impl_->dirty.empty())) {
        return impl_->dirty.empty();
    }
    auto done = std::make_shared<bool>(false);
    impl_->writeAll(Clock::now() + kLockPatience, andClose, [done](bool w) { *done = w; });
    if (impl_->queue.waitUntilDone(kEndPatience)) return *done;
    std::lock_guard lock(impl_->mutex);
    impl_->sayWaiting("a flush gives up", false);
    return false;
}

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    RunLoop::main().promise();
    // Answered once, by the writer or (false) at the deadline from a queue neither SQLite nor a
    // fork's child holds; a false one past it names what is not on disk. Freed on the main queue.
    auto given = std::make_shared<std::atomic<bool>>(false);
    auto block = std::make_shared<std::function<void(bool)>>(std::move(then));
    const auto deadline = Clock::now() + kEndPatience;
    const auto answerWith = [impl = impl_, given, block, deadline](bool written) {
        if (given->exchange(true)) return;
        if (!written && Clock::now() >= deadline) {
            std::lock_guard lock(impl->mutex);
            impl->sayWaiting("the host is told before the values are on disk", false);
        }
        RunLoop::main().enqueuePromised([then = std::move(*block), written] {
            if (then) then(written);
        });
    };
    impl_->deadlines.postAt(deadline, [answerWith] { answerWith(false); });
    impl_->writeAll(deadline, false, answerWith);
}

void StoreWriter::whenStored(std::function<void(bool)> then, std::chrono::milliseconds patience) {
    RunLoop::main().promise();
    // Answered once, as `whenOnDisk` is: by the writer, or (false) at the deadline from a queue
    // that neither SQLite nor a load stalled in the disk holds.
    auto given = std::make_shared<std::atomic<bool>>(false);
    auto block = std::make_shared<std::function<void(bool)>>(std::move(then));
    const auto answer = [impl = impl_, given, block, patience](bool written, bool late) {
        if (given->exchange(true)) return;
        if (late) {
            std::lock_guard lock(impl->mutex);
            if (impl->isLoaded()) {
                impl->sayWaiting("the caller is told before the values are on disk", false);
            } else {
                storeLog("the stores in " + impl->directoryPath() + " were not read within " +
                         std::to_string(patience.count()) +
                         " ms; what was changed is written once they are (at the exit too)");
            }
        }
        RunLoop::main().enqueuePromised([then = std::move(*block), written] {
            if (then) then(written);
        });
    };
    const auto deadline = Clock::now() + patience;
    impl_->deadlines.postAt(deadline, [answer] { answer(false, true); });
    std::lock_guard lock(impl_->mutex);
    impl_->move(Impl::Event::loadAsked);
    impl_->storeWhenLoaded(impl_->generation, Clock::now(), deadline, answer);
}

void StoreWriter::Impl::storeWhenLoaded(std::uint64_t current, Clock::time_point when,
                                        Clock::time_point deadline,
                                        std::function<void(bool, bool)> answer) {
    queue.postAt(when, [this, current, deadline, answer] {
        Lock lock(mutex);
        // The directory was set anew meanwhile: its `set` wrote what was accepted, or said not.
        if (generation != current) {
            const bool written = left.first == current && left.second;
            lock.unlock();
            return answer(written, false);
        }
        if (phase == Phase::loading) load(lock);
        if (generation == current && phase == Phase::loading) {  // its try failed: again shortly
            const auto next = Clock::now() + kLockPatience;
            if (next < deadline) storeWhenLoaded(current, next, deadline, answer);
            return;  // else the deadline answers
        }
        const bool written =
            generation == current &&
            writeEverything(lock, std::min(deadline, Clock::now() + kEndPatience));
        lock.unlock();
        answer(written, false);
    });
}

void StoreWriter::stop() {
    Impl& w = *impl_;
    if (!w.queue.isCurrent()) {
        // Values set before any load was asked for are laid over it and written with the rest.
        if (std::lock_guard lock(w.mutex); w.phase == Impl::Phase::unloaded && !w.dirty.empty()) {
            w.move(Impl::Event::loadAsked);
        }
        w.writeAll(Clock::now() + kEndPatience, false, {});
        if (!w.queue.waitUntilDone(kEndPatience + std::chrono::milliseconds(200))) {
            storeLog("the store writer was still in the disk when the process ended");
        }
    }
    w.queue.stop();
    std::lock_guard lock(w.mutex);
    if (!w.sayWaiting("the process ends before these values reached the database; they are lost: ",
                      true) &&
        w.phase == Impl::Phase::loaded && !w.unsynced.empty()) {
        storeLog(
            "the process ends before the last values committed were forced to the disk; they "
            "are in the database, and only a power cut before the system writes them would lose "
            "them");
    }
}

}  // namespace kestrova::platform
