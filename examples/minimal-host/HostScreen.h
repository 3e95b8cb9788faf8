#pragma once
// The host's own screen, over which the library presents its screens, and the host's check that a
// payment ended without a result. When the library's screens close, this screen appears again: at
// its viewDidAppear the library's screen is still presented, being dismissed, so "nothing
// presented" alone would be false there. The class is the guide's (docs/host-guide.md, "Closed"),
// word for word: the install check compares them.

#include <memory>
#include <utility>

#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/public/Kestrova.h"

namespace minimal_host {

class HostScreen : public kestrova::platform::UIViewController {
public:
    // Starts the payment over this screen and takes the host's pointer to it (the caller's is
    // empty after std::move). The host keeps no shared_ptr to a started payment: the library lets
    // go of one that ended without a result, and the weak pointer below expiring is the host's only
    // sign of that ending, which a shared_ptr kept anywhere in the host would hold back for ever.
    void startPayment(std::shared_ptr<kestrova::Kestrova>&& payment, bool shouldRunInTestMode) {
        const std::shared_ptr<kestrova::Kestrova> started = std::move(payment);
        if (!started) return;
        started->start(sharedAs<kestrova::platform::UIViewController>(), shouldRunInTestMode);
        payment_ = started;
        started_ = true;
        libraryScreensClosed_ = false;
    }

    void viewDidAppear(bool animated) override {
        kestrova::platform::UIViewController::viewDidAppear(animated);
        if (!started_) return;
        const auto shown = presentedViewController();
        if (!shown || shown->isBeingDismissed()) libraryScreensClosed_ = true;
    }

    // The payment started last ended without a result: its screens closed, the library let go of
    // it, and the delegate was not called. Its outcome is then not known (never "unpaid"): the
    // order stays awaiting payment, and the host's server asks the gateway by the session key.
    // False before the first start (the screen appears when its window comes up, and a weak
    // pointer never assigned counts as expired).
    bool endedWithoutResult(bool delegateCalled) const {
        return started_ && libraryScreensClosed_ && payment_.expired() && !delegateCalled;
    }

private:
    std::weak_ptr<kestrova::Kestrova> payment_;
    bool started_ = false;
    bool libraryScreensClosed_ = false;
};

}  // namespace minimal_host
