/*
 * Keeps a control's enabled, selected and highlighted flags, and a list of entries that pair an
 * event mask with a callable. The touch handlers update the highlight first and then call
 * sendActions, which runs the entries whose mask overlaps the event. Registration, removal and
 * sending share that one list and treat events as bits, so one entry can serve several events. The
 * flag setters call stateDidChange only on a real change.
 */
#include "kestrova/platform/uikit/UIControl.h"

#include <algorithm>

namespace kestrova::platform {

UIControl::UIControl() = default;

UIControl::UIControl(const CGRect& frame) : UIView(frame) {}

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Written directly rather than through setHighlighted, so that disabling a pressed control
    // reports one change, not two.
    if (!enabled) highlighted_ = false;
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

UIControl::State UIControl::state() const {
    std::uint32_t s = 0;
    if (highlighted_) s |= static_cast<std::uint32_t>(State::highlighted);
    if (!enabled_) s |= static_cast<std::uint32_t>(State::disabled);
    if (selected_) s |= static_cast<std::uint32_t>(State::selected);
    return static_cast<State>(s);
}

void UIControl::addEntry(const void* target, std::weak_ptr<void> alive, ActionKey key,
                         std::function<void(UIControl&)> invoke, Event events) {
    std::uint32_t wanted = static_cast<std::uint32_t>(events);
    // Drop pairs whose target is gone, then the events this exact pair already has.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.hasTarget && e.alive.expired(); }),
                   entries_.end());
    // Only events the pair lacks get a new entry. If it already has touchUpInside (0x40) and is
    // added for touchDown | touchUpInside (0x41), wanted shrinks to 0x01 and touchUpInside still
    // fires once.
    for (const auto& e : entries_) {
        if (e.hasTarget && e.target == target && e.key == key) wanted &= ~e.events;
    }
    if (wanted == 0) return;
    entries_.push_back({target, std::move(alive), true, std::move(key), std::move(invoke), wanted});
}

void UIControl::addAction(std::function<void(UIControl&)> action, Event events) {
    if (!action) return;
    // With hasTarget false, neither the expiry purge nor the matching in removeEntries applies to
    // this entry.
    entries_.push_back(
        {nullptr, {}, false, {}, std::move(action), static_cast<std::uint32_t>(events)});
}

void UIControl::removeEntries(const void* target, const ActionKey* key, Event events) {
    const std::uint32_t mask = static_cast<std::uint32_t>(events);
    for (auto& e : entries_) {
        // Clears bits instead of dropping the entry: 0x41 less 0x40 leaves 0x01 registered. A null
        // key matches every action of the target.
        if (e.hasTarget && e.target == target && (!key || e.key == *key)) e.events &= ~mask;
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.events == 0; }),
                   entries_.end());
}

bool UIControl::hasEntry(const void* target, Event events) const {
    const std::uint32_t mask = static_cast<std::uint32_t>(events);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.hasTarget && e.target == target && !e.alive.expired() && (e.events & mask);
    });
}

void UIControl::sendActions(Event events) {
    const std::uint32_t mask = static_cast<std::uint32_t>(events);
    // Holds the control for the whole run when a shared_ptr owns it, since an action may release
    // the last other reference.
    auto keep = weak_from_this().lock();
    // A snapshot: actions may add or remove pairs, or release targets, while they run.
    std::vector<Entry> snapshot;
    for (const auto& e : entries_) {
        if (e.events & mask) snapshot.push_back(e);
    }
    for (const auto& e : snapshot) {
        if (e.hasTarget) {
            // Checked just before each call, because an earlier action may have destroyed this
            // target.
            auto alive = e.alive.lock();
            if (!alive) continue;
            e.invoke(*this);
        } else {
            e.invoke(*this);
        }
    }
}

std::size_t UIControl::actionCount(Event events) const {
    const std::uint32_t mask = static_cast<std::uint32_t>(events);
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(),
        [&](const Entry& e) { return (e.events & mask) && (!e.hasTarget || !e.alive.expired()); }));
}

bool UIControl::acceptsTouches() const {
    return enabled_ && UIView::acceptsTouches();
}

void UIControl::touchesBegan(const UITouch& touch) {
    (void)touch;
    if (!enabled_) return;
    setHighlighted(true);
    sendActions(Event::touchDown);
}

void UIControl::touchesEnded(const UITouch& touch) {
    if (!enabled_) return;
    // Cleared before the actions run, so that they see the control already released.
    setHighlighted(false);
    const bool inside = bounds().contains(touch.location(this));
    sendActions(inside ? Event::touchUpInside : Event::touchUpOutside);
}

void UIControl::touchesCancelled(const UITouch& touch) {
    (void)touch;
    // Done even when disabled, so a cancelled touch leaves no highlight behind; only the event is
    // withheld.
    setHighlighted(false);
    if (enabled_) sendActions(Event::touchCancel);
}

}  // namespace kestrova::platform
