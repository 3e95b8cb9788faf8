#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <cstdio>
#include <cstdlib>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/store/StoreWriterState.h"

namespace kestrova::platform {

using namespace store_writer;

namespace {

std::size_t sizeOf(const std::string& key, const StoreValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return key.size() + (text ? text->size() : sizeof(double));
}

}  // namespace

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
    return impl_->directoryPath();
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
    const std::set<Key> lost = impl_->notOnDisk();
    if (!lost.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the process ends before these values reached the disk; "
                     "they are lost: %s\n",
                     keyList(lost).c_str());
    }
}

}  // namespace kestrova::platform
