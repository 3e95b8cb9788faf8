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
#include "kestrova/platform/foundation/StoreWriterImpl.h"

namespace kestrova::platform {

namespace {

using store_writer::Clock;
using store_writer::DiskAnswer;
using store_writer::Key;
using store_writer::keyList;
using store_writer::kMainReadPatience;
using store_writer::slotOf;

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
        auto reader =
            StoreDatabase::open(*directory, false, waitUntilDeadline, &readDeadline, status, error);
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
    // The writer's own thread may wait: processes starting together then agree on one value.
    impl_->tryDeadline = Clock::now() + kExitPatience;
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
    // What could not be committed is dropped: nothing of one test is tried again in the next.
    impl_->dirty.clear();
    impl_->writeWhole = false;
    impl_->setAsideNext = false;
    impl_->importFrom.reset();
    impl_->failed = false;
}

void StoreWriter::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->exiting = true;  // a batch or retry still queued leaves the rest to the job below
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
