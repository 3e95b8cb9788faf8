#include "kestrova/platform/automation/TextInput.h"

#include <functional>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova::platform::automation {

namespace {
// Each key press (or paste) is an event of the main run loop: what it sets off counts as the main
// thread's work (RunLoop::workStretches).
bool asKeyEvent(const std::function<bool()>& event) {
    bool result = false;
    RunLoop::main().perform([&] { result = event(); });
    return result;
}
}  // namespace

bool focus(const std::shared_ptr<UITextField>& field) {
    if (!field) return false;
    if (field->isFirstResponder()) return true;
    return asKeyEvent([&] { return field->becomeFirstResponder(); });
}

bool typeText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    bool all = true;
    for (const std::string& character : characters(text)) {
        if (!field->isFirstResponder()) return false;  // the focus moved away while typing
        all = asKeyEvent([&] { return field->insertText(character); }) && all;
    }
    return all;
}

bool pasteText(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!focus(field)) return false;
    return asKeyEvent([&] { return field->paste(text); });
}

void backspace(const std::shared_ptr<UITextField>& field, int times) {
    if (!focus(field)) return;
    for (int i = 0; i < times; ++i) RunLoop::main().perform([&] { field->deleteBackward(); });
}

void placeCursor(UITextField& field, std::size_t offset, std::size_t length) {
    field.setSelectedTextRange(UITextRange{{offset}, {offset + length}});
}

}  // namespace kestrova::platform::automation
