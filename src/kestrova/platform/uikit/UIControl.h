#pragma once
// Controls: views with an enabled/selected/highlighted state and target-action pairs.
//
// Targets are never owned. A target given as a plain pointer must be a `UIResponder` (a view or a
// controller, `this` in a constructor included): the pair is skipped once the target is destroyed.
// A target given as a `std::shared_ptr` of any class is held weakly. Adding the same target,
// action and event again changes nothing; pairs fire in the order they were added. Actions may
// take no argument or the sender (`void (T::*)(UIButton*)` for any control class of the sender).
//
//     button->addTarget(this, &MyController::payTapped, UIControl::Event::touchUpInside);
//
// A tap delivers touchDown on its first touch and touchUpInside (or touchUpOutside) when it ends;
// a disabled control is not hit and gets no touches.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIControl : public UIView {
public:
    enum class State : std::uint32_t {
        normal = 0,
        highlighted = 1,
        disabled = 2,
        selected = 4,
        focused = 8
    };
    enum class Event : std::uint32_t {
        touchDown = 1u << 0,
        touchDownRepeat = 1u << 1,
        touchDragInside = 1u << 2,
        touchDragOutside = 1u << 3,
        touchDragEnter = 1u << 4,
        touchDragExit = 1u << 5,
        touchUpInside = 1u << 6,
        touchUpOutside = 1u << 7,
        touchCancel = 1u << 8,
        valueChanged = 1u << 12,
        primaryActionTriggered = 1u << 13,
        editingDidBegin = 1u << 16,
        editingChanged = 1u << 17,
        editingDidEnd = 1u << 18,
        editingDidEndOnExit = 1u << 19,
        allTouchEvents = 0x00000FFFu,
        allEditingEvents = 0x000F0000u,
        allEvents = 0xFFFFFFFFu,
    };
    enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
    enum class ContentVerticalAlignment { center, top, bottom, fill };

    UIControl();
    explicit UIControl(const CGRect& frame);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    State state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) {
        horizontalAlignment_ = a;
        setNeedsLayout();
    }
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) {
        verticalAlignment_ = a;
        setNeedsLayout();
    }

    // ---- Target-action ----
    template <class T>
    void addTarget(T* target, void (T::*action)(), Event events) {
        static_assert(std::is_base_of_v<UIResponder, T>,
                      "a plain-pointer target must be a UIResponder; pass a shared_ptr otherwise");
        addEntry(
            identity(target), target->lifetimeToken(), keyOf(action),
            [target, action](UIControl&) { (target->*action)(); }, events);
    }
    template <class T, class S>
    void addTarget(T* target, void (T::*action)(S*), Event events) {
        static_assert(std::is_base_of_v<UIResponder, T>,
                      "a plain-pointer target must be a UIResponder; pass a shared_ptr otherwise");
        static_assert(std::is_base_of_v<UIControl, S>,
                      "the sender argument must be a control class");
        addEntry(
            identity(target), target->lifetimeToken(), keyOf(action),
            [target, action](UIControl& sender) { (target->*action)(dynamic_cast<S*>(&sender)); },
            events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), Event events) {
        T* raw = target.get();
        addEntry(
            identity(raw), std::weak_ptr<void>(target), keyOf(action),
            [raw, action](UIControl&) { (raw->*action)(); }, events);
    }
    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S*), Event events) {
        static_assert(std::is_base_of_v<UIControl, S>,
                      "the sender argument must be a control class");
        T* raw = target.get();
        addEntry(
            identity(raw), std::weak_ptr<void>(target), keyOf(action),
            [raw, action](UIControl& sender) { (raw->*action)(dynamic_cast<S*>(&sender)); },
            events);
    }
    // A closure without a target (never de-duplicated).
    void addAction(std::function<void(UIControl&)> action, Event events);

    // Removes the target's pairs for `events` (every action), or only those of `action`.
    template <class T>
    void removeTarget(T* target, Event events = Event::allEvents) {
        removeEntries(identity(target), nullptr, events);
    }
    template <class T, class A>
    void removeTarget(T* target, A action, Event events) {
        auto key = keyOf(action);
        removeEntries(identity(target), &key, events);
    }
    template <class T>
    void removeTarget(const std::shared_ptr<T>& target, Event events = Event::allEvents) {
        removeEntries(identity(target.get()), nullptr, events);
    }

    // Runs, in the order added, every live pair registered for any of `events`.
    void sendActions(Event events);
    // Inspection: live pairs registered for any of `events`.
    std::size_t actionCount(Event events) const;
    template <class T>
    bool hasTarget(const T* target, Event events) const {
        return hasEntry(identity(target), events);
    }

    bool acceptsTouches() const override;
    void touchesBegan(const UITouch& touch) override;
    void touchesEnded(const UITouch& touch) override;
    void touchesCancelled(const UITouch& touch) override;

protected:
    // Called when enabled, selected or highlighted changes.
    virtual void stateDidChange() {}

private:
    struct ActionKey {
        std::type_index type = typeid(void);
        std::vector<unsigned char> bytes;
        bool operator==(const ActionKey&) const = default;
    };
    struct Entry {
        const void* target = nullptr;  // identity only; nullptr for closures
        std::weak_ptr<void> alive;
        bool hasTarget = false;
        ActionKey key;
        std::function<void(UIControl&)> invoke;
        std::uint32_t events = 0;
    };

    template <class T>
    static const void* identity(const T* p) {
        if constexpr (std::is_polymorphic_v<T>) {
            return dynamic_cast<const void*>(p);
        } else {
            return static_cast<const void*>(p);
        }
    }
    template <class A>
    static ActionKey keyOf(A action) {
        ActionKey key{typeid(A), std::vector<unsigned char>(sizeof(A))};
        std::memcpy(key.bytes.data(), &action, sizeof(A));
        return key;
    }
    void addEntry(const void* target, std::weak_ptr<void> alive, ActionKey key,
                  std::function<void(UIControl&)> invoke, Event events);
    void removeEntries(const void* target, const ActionKey* key, Event events);
    bool hasEntry(const void* target, Event events) const;

    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::center;
};

constexpr UIControl::State operator|(UIControl::State a, UIControl::State b) {
    return static_cast<UIControl::State>(static_cast<std::uint32_t>(a) |
                                         static_cast<std::uint32_t>(b));
}
constexpr UIControl::Event operator|(UIControl::Event a, UIControl::Event b) {
    return static_cast<UIControl::Event>(static_cast<std::uint32_t>(a) |
                                         static_cast<std::uint32_t>(b));
}

}  // namespace kestrova::platform
