#pragma once
// Test hooks of the platform's UIKit: for the library's tests and a host's, installed with the
// driver core (the package's component automation). A host's program calls none of them. The one
// reset of the platform's process-wide state is `automation::resetUIKit()` with `resetInput()`
// (automation/Environment.h).

#include <cstddef>
#include <optional>

#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIApplication;
class UIScreen;

// Drops the application's windows, the key window, recorded addresses, the rule and the status
// bar height, and makes the state active again.
void resetForTesting(UIApplication& application);
// The screen's bounds and scale back to their defaults.
void resetForTesting(UIScreen& screen);
// The keyboard closed and its state back to the first one.
void resetKeyboardForTesting();
// Post the keyboard's will-show and will-hide notifications without any text input.
void postKeyboardWillShowForTesting(std::optional<CGRect> endFrame = std::nullopt);
void postKeyboardWillHideForTesting(std::optional<CGRect> endFrame = std::nullopt);
// Drops view controller transitions still under way without ending them (between tests, with the
// run loop's reset).
void resetTransitionsForTesting();

// The text work this process did since the last `resetTextWorkForTesting()`: bytes the HTML reader
// read (after their decoding to UTF-8) and characters the text layout measured. A test that guards
// a screen's cost counts this work rather than timing it.
struct TextWorkForTesting {
    std::size_t htmlBytesRead = 0;
    std::size_t charactersMeasured = 0;
};
TextWorkForTesting textWorkForTesting();
void resetTextWorkForTesting();

}  // namespace kestrova::platform
