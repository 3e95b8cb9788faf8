/*
 * Tracks the single first responder, passes unhandled touches along the `next()` chain and
 * shortens type names. The first responder is a plain pointer paired with a weak token of its
 * lifetime; the two are set and cleared together, and an expired token makes the pointer read as
 * none.
 */
#include "kestrova/platform/uikit/UIResponder.h"

#include <cxxabi.h>

#include <cstdlib>

#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

namespace {
// The one first responder of the application, with the token that tells whether it still lives.
UIResponder* firstResponder = nullptr;
std::weak_ptr<void> firstResponderAlive;
}  // namespace

std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Drop namespaces (but keep template arguments readable).
    auto angle = name.find('<');
    // Searching back from the first '<' turns "a::Box<b::Item>" into "Box<b::Item>"; a search from
    // the end would cut inside the arguments.
    auto cut = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
    if (cut != std::string::npos) name = name.substr(cut + 2);
    return name;
}

CGPoint UITouch::location(const UIView* in) const {
    return in ? in->convertFrom(locationInWindow, nullptr) : locationInWindow;
}

UIResponder::UIResponder() : lifetime_(std::make_shared<char>(0)) {}

UIResponder::~UIResponder() {
    if (firstResponder == this) {
        firstResponder = nullptr;
        firstResponderAlive.reset();
    }
}

UIResponder* UIResponder::currentFirstResponder() {
    if (firstResponderAlive.expired()) return nullptr;
    return firstResponder;
}

bool UIResponder::isFirstResponder() const {
    return currentFirstResponder() == this;
}

bool UIResponder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The current holder is asked before anything is written, so a refusal leaves it in place.
    if (UIResponder* current = currentFirstResponder()) {
        if (!current->resignFirstResponder()) return false;
        // An override that reported success without the base's bookkeeping still lets go.
        if (currentFirstResponder() == current) forceResignFirstResponder();
    }
    firstResponder = this;
    firstResponderAlive = lifetime_;
    return true;
}

// True also when this is not the first responder, as there is nothing to give up.
bool UIResponder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    forceResignFirstResponder();
    return true;
}

void UIResponder::forceResignFirstResponder() {
    firstResponder = nullptr;
    firstResponderAlive.reset();
}

// The touch climbs until an override keeps it or `next()` is null.
void UIResponder::touchesBegan(const UITouch& touch) {
    if (UIResponder* n = next()) n->touchesBegan(touch);
}

void UIResponder::touchesEnded(const UITouch& touch) {
    if (UIResponder* n = next()) n->touchesEnded(touch);
}

void UIResponder::touchesCancelled(const UITouch& touch) {
    if (UIResponder* n = next()) n->touchesCancelled(touch);
}

bool UIGestureRecognizer::handleTap(const UITouch& touch) {
    if (!enabled_ || !view_) return false;
    // Stored before `recognizesTap` runs, so the recognizer can already read it there; a disabled
    // or unattached recognizer keeps its previous touch.
    lastTouch_ = touch;
    return recognizesTap(touch);
}

}  // namespace kestrova::platform
