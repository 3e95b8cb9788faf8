#pragma once
// A weakly held delegate or data source, as the platform holds them: the holder never keeps the
// object alive and never calls it once it is gone.
//
// Two ways to name the object:
// - a `std::shared_ptr` (or `std::weak_ptr`) of any class that derives from the interface: held
//   weakly;
// - a plain pointer to a view or controller (a `UIResponder`) that derives from the interface:
//   watched through the responder's lifetime token, so `this` works inside a constructor (a view
//   that is its own grid's data source sets it there).
//
// `lock()` gives the object for the length of one call, kept alive meanwhile where it is owned by a
// shared pointer, or an empty handle when there is none or it is gone. Delegates are called on the
// main thread only (checked in builds with assertions).

#include <memory>
#include <type_traits>

#include "kestrova/platform/foundation/ThreadCheck.h"
#include "kestrova/platform/uikit/UIResponder.h"

namespace kestrova::platform {

template <class I>
class WeakDelegate {
public:
    // A handle that keeps the delegate alive while a call runs.
    class Strong {
    public:
        Strong() = default;
        Strong(std::shared_ptr<const void> hold, I* ptr) : hold_(std::move(hold)), ptr_(ptr) {}
        explicit operator bool() const { return ptr_ != nullptr; }
        I* operator->() const { return ptr_; }
        I& operator*() const { return *ptr_; }
        I* get() const { return ptr_; }

    private:
        std::shared_ptr<const void> hold_;
        I* ptr_ = nullptr;
    };

    WeakDelegate() = default;

    void reset() {
        ptr_ = nullptr;
        alive_.reset();
        responder_ = nullptr;
    }

    template <class T>
    void set(const std::shared_ptr<T>& object) {
        static_assert(std::is_convertible_v<T*, I*>, "the object must implement the interface");
        reset();
        if (!object) return;
        ptr_ = object.get();
        alive_ = std::shared_ptr<const void>(object);
    }
    template <class T>
    void set(const std::weak_ptr<T>& object) {
        set(object.lock());
    }
    template <class T>
    void set(T* object) {
        static_assert(std::is_convertible_v<T*, I*>, "the object must implement the interface");
        static_assert(
            std::is_base_of_v<UIResponder, T>,
            "a plain-pointer delegate must be a view or controller; pass a shared_ptr otherwise");
        reset();
        if (!object) return;
        ptr_ = object;
        responder_ = object;
        alive_ = object->lifetimeToken();
    }
    void set(std::nullptr_t) { reset(); }

    Strong lock() const {
        assertMainThread("a delegate call");
        if (!ptr_) return {};
        auto hold = alive_.lock();
        if (!hold) return {};
        if (responder_) {
            // Keep the responder itself alive for the call when a shared pointer owns it.
            if (auto owner = responder_->weak_from_this().lock())
                return Strong(std::move(owner), ptr_);
        }
        return Strong(std::move(hold), ptr_);
    }

    // The object while it lives (no hold on it).
    I* get() const { return alive_.expired() ? nullptr : ptr_; }
    bool isSet() const { return get() != nullptr; }
    // Whether the delegate is `object` (identity of the interface pointer).
    bool is(const I* object) const { return object && get() == object; }

private:
    I* ptr_ = nullptr;
    std::weak_ptr<const void> alive_;
    UIResponder* responder_ = nullptr;
};

}  // namespace kestrova::platform
