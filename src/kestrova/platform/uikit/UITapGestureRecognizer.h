#pragma once
// The tap recognizer: recognizes a tap (of at least `numberOfTapsRequired` taps) on its view or
// any view inside it and runs its target-action pairs, in the order added. How a tap reaches the
// recognizers of the hit view and its ancestors, and what `cancelsTouchesInView` (default true)
// then does to the hit view's own handling, is the window's tap delivery (`UIGestureRecognizer.h`).
//
// Targets are held as controls hold theirs: a plain pointer to a view or controller (`this` in a
// constructor included) is skipped once it is destroyed; a `std::shared_ptr` of any class is held
// weakly. Actions take nothing or the recognizer:
//
//     auto tap = std::make_shared<UITapGestureRecognizer>(this, &Screen::dismissKeyboard);
//     tap->setCancelsTouchesInView(false);
//     view()->addGestureRecognizer(tap);

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "kestrova/platform/uikit/UIGestureRecognizer.h"

namespace kestrova::platform {

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    UITapGestureRecognizer() = default;
    template <class T, class A>
    UITapGestureRecognizer(T* target, A action) {
        addTarget(target, action);
    }
    template <class T, class A>
    UITapGestureRecognizer(const std::shared_ptr<T>& target, A action) {
        addTarget(target, action);
    }

    template <class T>
    void addTarget(T* target, void (T::*action)()) {
        static_assert(std::is_base_of_v<UIResponder, T>,
                      "a plain-pointer target must be a UIResponder");
        add(target->lifetimeToken(),
            [target, action](UITapGestureRecognizer&) { (target->*action)(); });
    }
    template <class T, class R>
    void addTarget(T* target, void (T::*action)(R*)) {
        static_assert(std::is_base_of_v<UIResponder, T>,
                      "a plain-pointer target must be a UIResponder");
        static_assert(std::is_base_of_v<R, UITapGestureRecognizer>,
                      "the action takes the recognizer");
        add(target->lifetimeToken(),
            [target, action](UITapGestureRecognizer& r) { (target->*action)(&r); });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
        T* raw = target.get();
        add(std::weak_ptr<void>(target),
            [raw, action](UITapGestureRecognizer&) { (raw->*action)(); });
    }
    template <class T, class R>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(R*)) {
        static_assert(std::is_base_of_v<R, UITapGestureRecognizer>,
                      "the action takes the recognizer");
        T* raw = target.get();
        add(std::weak_ptr<void>(target),
            [raw, action](UITapGestureRecognizer& r) { (raw->*action)(&r); });
    }
    // A closure without a target.
    void addAction(std::function<void(UITapGestureRecognizer&)> action);

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }

    // How many times it has fired (tests).
    int recognizedCount() const { return recognized_; }

protected:
    bool recognizesTap(const UITouch& touch) override;

private:
    struct Entry {
        std::weak_ptr<void> alive;
        bool hasTarget = false;
        std::function<void(UITapGestureRecognizer&)> invoke;
    };
    void add(std::weak_ptr<void> alive, std::function<void(UITapGestureRecognizer&)> invoke);

    std::vector<Entry> entries_;
    int tapsRequired_ = 1;
    int recognized_ = 0;
};

}  // namespace kestrova::platform
