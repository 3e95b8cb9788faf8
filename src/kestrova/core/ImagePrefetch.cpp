#include "kestrova/core/ImagePrefetch.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/ImageSession.h"
#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova {

// One address's download and its bytes. Under the lock of `Prefetched`: the download's end comes
// on the session's thread while the main thread joins and cancels.
struct ImagePrefetch::Entry {
    std::string address;
    // Downloaded and handed on, failed, or cancelled: nothing more comes of it (its bytes, while
    // `bytes` holds them, excepted).
    bool over = false;
    std::shared_ptr<const platform::Data> bytes;  // downloaded and held
    std::vector<PrefetchWaiter> waiters;          // while it downloads
    std::shared_ptr<platform::URLSessionDataTask> task;  // until its end (its end holds this entry)
};

namespace {

using Entry = ImagePrefetch::Entry;

// Every prefetch's addresses and the bytes they hold. An address leads to the latest prefetch of
// it; its owner holds the entry for as long as the address leads to it.
struct Prefetched {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Entry>> byAddress;
    std::size_t heldBytes = 0;
};

Prefetched& prefetched() {
    static Prefetched* all = new Prefetched();  // downloads may end at exit
    return *all;
}

// Under the lock: the entry's address leads to it no more.
void forget(Prefetched& all, const Entry& entry) {
    const auto it = all.byAddress.find(entry.address);
    if (it != all.byAddress.end() && it->second.lock().get() == &entry) all.byAddress.erase(it);
}

void deliver(std::vector<PrefetchWaiter>& waiters, const std::shared_ptr<const platform::Data>& bytes,
             bool failed) {
    for (PrefetchWaiter& waiter : waiters) {
        if (!waiter.wanted()) continue;
        if (bytes) {
            waiter.deliver(platform::Data(*bytes), false);
        } else {
            waiter.deliver(std::nullopt, failed);
        }
    }
}

// From the download's completion, on the session's thread.
void ended(const std::shared_ptr<Entry>& entry, std::optional<platform::Data> data, bool failed) {
    Prefetched& all = prefetched();
    std::vector<PrefetchWaiter> waiters;
    std::shared_ptr<const platform::Data> bytes;
    {
        std::lock_guard lock(all.mutex);
        entry->task.reset();
        if (entry->over) return;  // cancelled
        waiters = std::exchange(entry->waiters, {});
        if (data) bytes = std::make_shared<const platform::Data>(std::move(*data));
        if (bytes && all.heldBytes + bytes->size() <= kPrefetchedImageBytes) {
            all.heldBytes += bytes->size();
            entry->bytes = bytes;
        } else {
            // Failed, or past what the prefetches may hold: a later view downloads it itself.
            entry->over = true;
            forget(all, *entry);
        }
    }
    deliver(waiters, bytes, failed);
}

}  // namespace

ImagePrefetch::ImagePrefetch(const std::vector<std::string>& addresses) {
    Prefetched& all = prefetched();
    std::set<std::string> seen;
    for (const std::string& text : addresses) {
        if (!seen.insert(text).second) continue;
        // As the view would: only an https address is downloaded, and a cached image not again.
        ImageAddress address = readImageAddress(text);
        if (address.kind != ImageAddress::Kind::https || imageCache().object(text)) continue;
        auto entry = std::make_shared<Entry>();
        entry->address = text;
        auto turn = std::make_shared<ImageTurn>();
        auto task = imageDownloadTask(
            std::move(*address.url), turn,
            [entry](std::optional<platform::Data> data, bool failed) {
                ended(entry, std::move(data), failed);
            });
        {
            std::lock_guard lock(all.mutex);
            entry->task = task;
            all.byAddress[text] = entry;
        }
        entries_.push_back(std::move(entry));
        turn->start(std::move(task));
    }
}

ImagePrefetch::~ImagePrefetch() {
    cancel();
}

void ImagePrefetch::cancel() {
    Prefetched& all = prefetched();
    std::vector<std::shared_ptr<platform::URLSessionDataTask>> tasks;
    std::vector<PrefetchWaiter> waiters;
    {
        std::lock_guard lock(all.mutex);
        for (const auto& entry : entries_) {
            forget(all, *entry);
            if (entry->bytes) all.heldBytes -= entry->bytes->size();
            entry->bytes.reset();
            entry->over = true;
            if (entry->task) tasks.push_back(std::move(entry->task));
            entry->task.reset();
            for (PrefetchWaiter& waiter : entry->waiters) waiters.push_back(std::move(waiter));
            entry->waiters.clear();
        }
    }
    entries_.clear();
    // Outside the lock: a cancellation may end its task at once, on this thread.
    for (const auto& task : tasks) task->cancel();
    deliver(waiters, nullptr, true);
}

std::size_t ImagePrefetch::addressesForTesting() {
    Prefetched& all = prefetched();
    std::lock_guard lock(all.mutex);
    std::size_t alive = 0;
    for (const auto& [address, weak] : all.byAddress) {
        if (const auto entry = weak.lock(); entry && !entry->over) ++alive;
    }
    return alive;
}

std::size_t ImagePrefetch::heldBytesForTesting() {
    Prefetched& all = prefetched();
    std::lock_guard lock(all.mutex);
    return all.heldBytes;
}

bool joinImagePrefetch(const std::string& address, PrefetchWaiter waiter) {
    Prefetched& all = prefetched();
    std::shared_ptr<const platform::Data> bytes;
    {
        std::lock_guard lock(all.mutex);
        const auto it = all.byAddress.find(address);
        if (it == all.byAddress.end()) return false;
        const auto entry = it->second.lock();
        if (!entry || entry->over) return false;
        if (entry->bytes) {
            bytes = entry->bytes;
        } else {
            // Views that asked for another image meanwhile wait no more.
            std::erase_if(entry->waiters, [](const PrefetchWaiter& w) { return !w.wanted(); });
            entry->waiters.push_back(std::move(waiter));
            return true;
        }
    }
    waiter.deliver(platform::Data(*bytes), false);
    return true;
}

}  // namespace kestrova
