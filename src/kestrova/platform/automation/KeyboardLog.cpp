/*
 * Turns the keyboard's will-show and will-hide notifications into one list of entries, in the
 * order they arrive. The constructor subscribes two handlers made by the same lambda, and the
 * counts are worked out from the list at each call, so clearing it also sets them to zero.
 */
#include "kestrova/platform/automation/KeyboardLog.h"

#include "kestrova/platform/uikit/UIKeyboard.h"

namespace kestrova::platform::automation {

KeyboardLog::KeyboardLog() {
    // The handlers keep this log's address, so the log has to stay where it was built.
    auto record = [this](bool show) {
        return [this, show](const Notification& n) {
            Entry e;
            e.show = show;
            auto it = n.userInfo.find(UIKeyboardFrameEndUserInfoKey);
            // Without the key, or with a value that is not a CGRect, endFrame stays empty: the
            // pointer form of any_cast gives null instead of throwing.
            if (it != n.userInfo.end())
                if (auto* rect = std::any_cast<CGRect>(&it->second)) e.endFrame = *rect;
            entries_.push_back(e);
        };
    };
    showToken_ = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillShowNotification,
                                                                 record(true));
    hideToken_ = NotificationCenter::defaultCenter().addObserver(UIKeyboardWillHideNotification,
                                                                 record(false));
}

int KeyboardLog::shows() const {
    int n = 0;
    for (const auto& e : entries_) n += e.show ? 1 : 0;
    return n;
}

int KeyboardLog::hides() const {
    int n = 0;
    for (const auto& e : entries_) n += e.show ? 0 : 1;
    return n;
}

}  // namespace kestrova::platform::automation
