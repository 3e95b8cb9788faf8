#pragma once
// The platform's notification center: observers registered under a notification name are told,
// synchronously on the posting thread and in the order they were added, of every post of that
// name, whoever the sender. Adding the same observer twice delivers twice.
//
// Nothing the center holds can dangle: a block observer lives only as long as the token that
// `addObserver` returns (drop the token, or remove it, and the block is never called again), and
// an object observer is held weakly. Observers may add or remove observers, or post, while being
// told; a post goes to the observers registered when it started, less any removed meanwhile.
// Posts to the default center carry UI notifications and must come from the main thread (checked
// in builds with assertions); a center of one's own may be posted to from any thread.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, if any; identity only
    UserInfo userInfo;
};

// Keeps a block observer registered. Its address is the observer's identity for `removeObserver`.
class NotificationObserverToken {
public:
    NotificationObserverToken(const NotificationObserverToken&) = delete;
    NotificationObserverToken& operator=(const NotificationObserverToken&) = delete;

private:
    friend class NotificationCenter;
    struct Key {};

public:
    NotificationObserverToken(Key, std::function<void(const Notification&)> block)
        : block_(std::move(block)) {}

private:
    std::function<void(const Notification&)> block_;
};

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `block` for each post of `name` for as long as the returned token is kept and not
    // removed. The center does not keep the token: dropping it ends the observation.
    [[nodiscard]] std::shared_ptr<NotificationObserverToken> addObserver(
        const std::string& name, std::function<void(const Notification&)> block);

    // Calls `(observer->*selector)(notification)` for each post of `name` while `observer` lives;
    // the center holds it weakly. Its identity for `removeObserver` is `observer.get()`.
    template <class T>
    void addObserver(const std::shared_ptr<T>& observer, void (T::*selector)(const Notification&),
                     const std::string& name) {
        std::weak_ptr<T> weak = observer;
        addEntry(
            name, observer.get(),
            [weak, selector](const Notification& n) {
                auto strong = weak.lock();
                if (!strong) {
                    return false;
                }
                ((*strong).*selector)(n);
                return true;
            },
            [weak] { return weak.expired(); });
    }

    // Removes every registration of `observer` (an object's address or a token's).
    void removeObserver(const void* observer);
    // Removes the registrations of `observer` for `name` only.
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const std::shared_ptr<NotificationObserverToken>& token);

    void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});

private:
    friend std::size_t observerCountForTesting(const NotificationCenter& center);
    struct Entry;

    void addEntry(const std::string& name, const void* identity,
                  std::function<bool(const Notification&)> deliver, std::function<bool()> expired);
    void pruneLocked();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace kestrova::platform
