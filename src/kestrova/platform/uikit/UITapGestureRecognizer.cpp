/*
 * Stores tap actions and runs them when a touch has enough taps, holding the recognized state
 * during the run and then returning to possible.
 */
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"

namespace kestrova::platform {

void UITapGestureRecognizer::add(std::weak_ptr<void> alive,
                                 std::function<void(UITapGestureRecognizer&)> invoke) {
    entries_.push_back(Entry{std::move(alive), true, std::move(invoke)});
}

void UITapGestureRecognizer::addAction(std::function<void(UITapGestureRecognizer&)> action) {
    entries_.push_back(Entry{{}, false, std::move(action)});
}

bool UITapGestureRecognizer::recognizesTap(const UITouch& touch) {
    if (touch.tapCount < tapsRequired_) {
        setState(State::failed);
        return false;
    }
    setState(State::recognized);
    ++recognized_;
    // Keep this recognizer alive while its actions run (an action may remove it from its view).
    auto self = weak_from_this().lock();
    // Loops over a copy, since an action may add entries and invalidate iterators.
    const auto entries = entries_;
    for (const auto& e : entries) {
        // An empty weak pointer also reads as expired, so hasTarget keeps targetless actions
        // running.
        if (e.hasTarget && e.alive.expired()) continue;
        e.invoke(*this);
    }
    setState(State::possible);
    return true;
}

}  // namespace kestrova::platform
