#include "kestrova/platform/foundation/store/StoreWriter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriterState.h"

namespace kestrova::platform {

namespace {

using store_writer_detail::Clock;
using store_writer_detail::DiskAnswer;
using store_writer_detail::Key;
using store_writer_detail::keyList;
using store_writer_detail::Lock;
using store_writer_detail::togetherGroup;

// Equal in every bit: a write of the same value is skipped, but 0.0 after -0.0 is a change.
bool sameValue(const StoreValue& a, const StoreValue& b) {
    const double *x = std::get_if<double>(&a), *y = std::get_if<double>(&b);
    return x && y ? std::memcmp(x, y, sizeof *x) == 0 : a == b;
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

void DataDirectory::set(const std::string& path) {
    StoreWriter::Impl& w = *StoreWriter::shared().impl_;
    if (Lock lock(w.mutex); w.isLoaded()) {  // a commit may be under way too
        lock.unlock();
        StoreWriter::shared().flush();
    }
    std::lock_guard lock(w.mutex);
    if (!w.dirty.empty()) {
        std::fprintf(stderr,
                     "Kestrova storage: the data directory changed before these values reached "
                     "the disk; they are not stored: %s\n",
                     keyList(w.dirty).c_str());
    }
    w.path = path;
    ++w.generation;
    // A load asked for and not answered yet reads the new directory.
    using State = StoreWriter::Impl::State;
    w.state = w.loadAnswers.empty() ? State::unloaded : State::loading;
    w.dropChanges();
    w.lastFault = StoreFault::none;
    if (w.state == State::loading) w.post(Clock::now());
}

std::string DataDirectory::path() {
    StoreWriter::Impl& w = *StoreWriter::shared().impl_;
    std::lock_guard lock(w.mutex);
    return w.directoryPath();
}

void StoreWriter::whenLoaded(std::function<void()> then) {
    if (std::lock_guard lock(impl_->mutex); !impl_->isLoaded()) {
        impl_->loadAnswers.push_back(std::move(then));
        if (impl_->state == Impl::State::unloaded) {
            impl_->state = Impl::State::loading;
            impl_->post(Clock::now());
        }
        return;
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
        // A fault of its caller: said, never answered from values not loaded.
        std::fprintf(stderr,
                     "Kestrova storage: \"%s\" was read before the stores were loaded; nothing "
                     "is known of it yet, and none is answered\n",
                     key.c_str());
        return std::nullopt;
    }
    const StoreValue* stored = impl_->stored(kind, key);
    return stored ? std::optional<StoreValue>(*stored) : std::nullopt;
}

bool StoreWriter::change(StoreKind kind, const std::string& key,
                         const std::function<Decision(const StoreValue*)>& decide) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isLoaded()) return false;
    if (Decision decision = decide(impl_->stored(kind, key))) {
        impl_->apply(kind, key, std::move(*decision));
        impl_->accepted();
    }
    return true;
}

void StoreWriter::put(StoreKind kind, const std::string& key, std::optional<StoreValue> value) {
    if (value && !fits(key, *value)) value.reset();
    std::lock_guard lock(impl_->mutex);
    if (impl_->isLoaded()) {  // nothing changed, nothing to write
        const StoreValue* stored = impl_->stored(kind, key);
        if (stored ? value && sameValue(*stored, *value) : !value) return;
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
    togetherGroup.keys = new std::vector<Key>();
    std::lock_guard lock(shared().impl_->mutex);
    ++shared().impl_->openGroups;
}

StoreWriter::Together::~Together() {
    if (--togetherGroup.depth > 0) return;
    const std::unique_ptr<std::vector<Key>> keys(std::exchange(togetherGroup.keys, nullptr));
    Impl& w = *shared().impl_;
    std::lock_guard lock(w.mutex);
    --w.openGroups;
    // A value of the group was refused: the others are not kept beside what remains of its pair.
    for (const auto& [kind, key] : *keys) {
        if (!togetherGroup.refused || (w.isLoaded() && !w.stored(kind, key))) continue;
        w.apply(kind, key, std::nullopt);
        std::fprintf(stderr,
                     "Kestrova storage: \"%s\" is not stored: it was stored with a value that "
                     "was refused\n",
                     key.c_str());
    }
    togetherGroup.refused = false;
    if (w.hasChanges()) w.accepted();  // its own, and any put off while it was open
}

bool StoreWriter::flush() {
    fork_guard::assertNoneHeld("waiting for the store writer");
    if (std::lock_guard lock(impl_->mutex); !impl_->isLoaded()) {
        return impl_->dirty.empty();  // nothing is written before the load
    }
    auto result = std::make_shared<bool>(false);
    impl_->queue.post([impl = impl_, result] {
        Lock lock(impl->mutex);
        *result = impl->writeEverything(lock, Clock::now() + kLockPatience);
    });
    if (impl_->queue.waitUntilDone(kExitPatience)) return *result;
    std::fprintf(stderr,
                 "Kestrova storage: a flush was not answered within %lld ms; what was accepted "
                 "is kept in memory and tried again\n",
                 static_cast<long long>(kExitPatience.count()));
    return false;
}

void StoreWriter::whenOnDisk(std::function<void(bool)> then) {
    auto answer = std::make_shared<DiskAnswer>(std::move(then));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->diskAnswers.push_back(answer);
    }
    // The deadline runs on a queue of its own: a writer held up in SQLite cannot hold it back.
    impl_->deadlines.postAt(answer->deadline, [impl = impl_] { impl->answerOverdue(); });
    impl_->queue.post([impl = impl_, answer] {
        Lock lock(impl->mutex);
        const bool written = impl->writeEverything(lock, answer->deadline);
        lock.unlock();
        if (!written) impl->answerOverdue();  // told with the keys not on disk yet
        lock.lock();
        std::erase(impl->diskAnswers, answer);
        lock.unlock();
        answer->give(written);
    });
}

void StoreWriter::stop() {
    if (!impl_->queue.isCurrent()) {
        const auto deadline = Clock::now() + kExitPatience;
        impl_->queue.post([impl = impl_, deadline] {
            Lock lock(impl->mutex);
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
    if (const std::set<Key> lost = impl_->keysWaiting(false); !lost.empty()) {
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

}  // namespace kestrova::platform
