#include "kestrova/platform/automation/TextInput.h"

#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform::automation {

bool focus(const std::shared_ptr<UITextField>& field) {
    if (!field) return false;
    if (field->isFirstResponder()) return true;
    return field->becomeFirstResponder();
}

bool typeText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    bool all = true;
    for (const std::string& character : characters(text)) {
        if (!field->isFirstResponder()) return false;  // the focus moved away while typing
        all = field->insertText(character) && all;
    }
    return all;
}

bool pasteText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    return field->paste(text);
}

void backspace(const std::shared_ptr<UITextField>& field, int times) {
    if (!focus(field)) return;
    for (int i = 0; i < times; ++i) field->deleteBackward();
}

void placeCursor(UITextField& field, std::size_t offset, std::size_t length) {
    field.setSelectedTextRange(UITextRange{{offset}, {offset + length}});
}

}  // namespace kestrova::platform::automation
