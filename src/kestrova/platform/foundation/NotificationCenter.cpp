#include "kestrova/platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/ThreadCheck.h"

namespace kestrova::platform {

struct NotificationCenter::Entry {
    std::string name;
    const void* identity = nullptr;
    std::function<bool(const Notification&)> deliver;  // false: the observer is gone
    std::function<bool()> expired;
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

std::shared_ptr<NotificationObserverToken> NotificationCenter::addObserver(
    const std::string& name, std::function<void(const Notification&)> block) {
    auto token = std::make_shared<NotificationObserverToken>(NotificationObserverToken::Key{},
                                                             std::move(block));
    std::weak_ptr<NotificationObserverToken> weak = token;
    addEntry(
        name, token.get(),
        [weak](const Notification& n) {
            // The strong reference keeps the block alive even if it drops its own token.
            auto strong = weak.lock();
            if (!strong) {
                return false;
            }
            strong->block_(n);
            return true;
        },
        [weak] { return weak.expired(); });
    return token;
}

void NotificationCenter::addEntry(const std::string& name, const void* identity,
                                  std::function<bool(const Notification&)> deliver,
                                  std::function<bool()> expired) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->identity = identity;
    entry->deliver = std::move(deliver);
    entry->expired = std::move(expired);
    std::lock_guard lock(mutex_);
    // Registrations of observers that went away are dropped here too, so the list can't grow
    // without bound when nobody posts their names.
    pruneLocked();
    entries_.push_back(std::move(entry));
}

void NotificationCenter::pruneLocked() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) {
        return e->removed.load() || e->expired();
    });
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        if (e->identity != observer) {
            return false;
        }
        e->removed = true;  // a post already under way skips it too
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        if (e->identity != observer || e->name != name) {
            return false;
        }
        e->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const std::shared_ptr<NotificationObserverToken>& token) {
    removeObserver(static_cast<const void*>(token.get()));
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
    // The default center carries the application's UI notifications; a center of one's own may
    // be posted to from any thread.
    if (this == &defaultCenter()) assertMainThread("posting to the default notification center");
    std::vector<std::shared_ptr<Entry>> receivers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e->name == name) {
                receivers.push_back(e);
            }
        }
    }
    if (receivers.empty()) {
        return;
    }
    const Notification notification{name, object, std::move(userInfo)};
    bool sawGone = false;
    // No lock while observers run: they may add, remove or post.
    for (const auto& e : receivers) {
        if (e->removed.load()) {
            continue;
        }
        if (!e->deliver(notification)) {
            e->removed = true;
            sawGone = true;
        }
    }
    if (sawGone) {
        std::lock_guard lock(mutex_);
        pruneLocked();
    }
}

std::size_t observerCountForTesting(const NotificationCenter& center) {
    std::lock_guard lock(center.mutex_);
    return static_cast<std::size_t>(
        std::count_if(center.entries_.begin(), center.entries_.end(),
                      [](const auto& e) { return !e->removed.load() && !e->expired(); }));
}

}  // namespace kestrova::platform
