#pragma once
// The responder: the common base of views and view controllers. It carries the first-responder
// plumbing (one first responder in the application), the touch hooks through which taps are
// delivered, and the shared ownership helpers of every UIKit object.
//
// Views and controllers are owned by `std::shared_ptr`. `sharedAs<T>()` / `weakAs<T>()` give a
// pointer to `this` as any class it derives from (a delegate interface included); they need the
// object to be owned by a shared pointer already, so they can't be used in a constructor.
// `lifetimeToken()` can: it expires when the object is destroyed, which lets target-action
// pairs hold a plain `this` safely.

#include <memory>
#include <string>
#include <typeinfo>

#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIView;
class UIWindow;

// A class's name without namespaces, for messages and dumps ("UILabel",
// "KestrovaHomeViewController").
std::string readableTypeName(const std::type_info& type);

// One touch of a tap, as delivered to the responder that was hit.
struct UITouch {
    CGPoint locationInWindow;
    std::weak_ptr<UIView> view;  // the hit view
    std::weak_ptr<UIWindow> window;
    int tapCount = 1;

    // The location in `view`'s coordinates (the window's coordinates for nullptr).
    CGPoint location(const UIView* in) const;
};

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    UIResponder();
    virtual ~UIResponder();
    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;

    // The next responder: a view's controller for a controller's root view, else its superview;
    // a controller's parent, else its view's superview. Touches that a responder does not handle
    // go there.
    virtual UIResponder* next() const { return nullptr; }

    // First responder. `becomeFirstResponder` asks the current first responder to resign first
    // and fails when it refuses or when `canBecomeFirstResponder` is false; a view also needs to
    // be in a window. Subclasses override these to react (show a keyboard, end editing), calling
    // the base for the bookkeeping.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The application's current first responder, if any.
    static UIResponder* currentFirstResponder();

    // Touches of a tap: began, then ended (or cancelled when a gesture recognizer took the tap).
    // By default each is passed to `next()`.
    virtual void touchesBegan(const UITouch& touch);
    virtual void touchesEnded(const UITouch& touch);
    virtual void touchesCancelled(const UITouch& touch);

    template <class T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }
    template <class T>
    std::weak_ptr<T> weakAs() {
        return sharedAs<T>();
    }
    std::weak_ptr<void> lifetimeToken() const { return lifetime_; }

protected:
    // Clears the first responder without asking it (views leaving their window, forced ends of
    // editing).
    static void forceResignFirstResponder();

private:
    std::shared_ptr<char> lifetime_;
};

}  // namespace kestrova::platform
