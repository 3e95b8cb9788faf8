#pragma once
// The on-screen keyboard and its notifications. Nothing is drawn; what the platform tells the
// application about the keyboard is posted to the default notification center (no sender):
//
// - `UIKeyboardWillShowNotification` each time a text input takes the focus (also when the focus
//   moves from one field to another, and when a focused field reloads its input views), with the
//   keyboard's end frame under `UIKeyboardFrameEndUserInfoKey` (a `CGRect`) and the animation
//   duration under `UIKeyboardAnimationDurationUserInfoKey` (a `double`);
// - `UIKeyboardWillHideNotification` when the focus leaves text input altogether.
//
// The keyboard is the text input's input view when it has one, else the system keyboard. Either
// stands at the bottom of the main screen, as wide as the screen: an input view keeps its own
// height (the system keyboard's when it has none) and is laid out at once; the system keyboard is
// `systemKeyboardHeight()` high (216 points until set).
//
// While it is up, the keyboard lives in a window of its own (`window()`, never the key window): the
// input view, or a `UIInputView` standing for the system keyboard, is that window's subview with
// its frame in screen coordinates, so a picker shown as a field's input view can be found, tapped
// and printed like any view on screen. The window goes when the keyboard hides.
//
// Tests can post either notification themselves, with or without an end frame.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UIWindow;

inline const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string UIKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";

class UIKeyboard {
public:
    static constexpr double animationDuration = 0.25;

    static CGFloat systemKeyboardHeight();
    static void setSystemKeyboardHeight(CGFloat height);

    // Whether a keyboard is up, its frame (screen coordinates) and the input view it shows (none
    // for the system keyboard).
    static bool isVisible();
    static std::optional<CGRect> frame();
    static std::shared_ptr<UIView> inputView();
    // The keyboard window while the keyboard is up, else none.
    static std::shared_ptr<UIWindow> window();

    // A text input took (or kept, with new input views) the focus: shows its keyboard and posts
    // will-show.
    static void show(const std::shared_ptr<UIView>& inputView);
    // The focus left text input: posts will-hide (when a keyboard was up).
    static void hide();

    // Text inputs mark a hand-over of the focus from one to another, so the one that resigns does
    // not hide the keyboard that the next one shows.
    static bool isHandingOver();
    class HandOver {
    public:
        HandOver();
        ~HandOver();
        HandOver(const HandOver&) = delete;
        HandOver& operator=(const HandOver&) = delete;

    private:
        bool previous_;
    };
};

}  // namespace kestrova::platform
