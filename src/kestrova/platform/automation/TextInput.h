#pragma once
// Typing as a person does: into the field with the focus, through its delegate, one character at
// a time (a character as a person sees it: "🇧🇩" is one key press), pasting a whole text, pressing
// backspace, placing the cursor.

#include <cstddef>
#include <memory>
#include <string>

#include "kestrova/platform/uikit/UITextField.h"

namespace kestrova::platform::automation {

// Gives the field the focus as a tap would (false when it is refused).
bool focus(const std::shared_ptr<UITextField>& field);
// Types `text` one user-perceived character at a time into the field, focusing it first. Returns
// whether every character was accepted.
bool typeText(const std::shared_ptr<UITextField>& field, const std::string& text);
// Pastes `text` as one change, focusing the field first.
bool pasteText(const std::shared_ptr<UITextField>& field, const std::string& text);
// Presses backspace `times` times (focusing the field first).
void backspace(const std::shared_ptr<UITextField>& field, int times = 1);
// Puts the cursor at a UTF-16 offset (a selection when `length` > 0).
void placeCursor(UITextField& field, std::size_t offset, std::size_t length = 0);

}  // namespace kestrova::platform::automation
