#pragma once
// The host's own screen, over which the library presents its screens, and the host's check that a
// payment ended without a result. When the library's screens close, this screen appears again: at
// its viewDidAppear the library's screen is still presented, being dismissed, so "nothing
// presented" alone would be false there.

#include <memory>

#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/public/Kestrova.h"

namespace minimal_host {

class HostScreen : public kestrova::platform::UIViewController {
public:
    // Called right after `start`. The screen appears before any payment too (when its window
    // comes up), and a weak pointer never assigned counts as expired: neither may say "ended".
    void paymentStarted(const std::shared_ptr<kestrova::Kestrova>& payment) {
        payment_ = payment;
        started_ = true;
        libraryScreensClosed_ = false;
    }

    void viewDidAppear(bool animated) override {
        kestrova::platform::UIViewController::viewDidAppear(animated);
        if (!started_) return;
        const auto shown = presentedViewController();
        if (!shown || shown->isBeingDismissed()) libraryScreensClosed_ = true;
    }

    // The library's screens of the payment started last have closed.
    bool libraryScreensClosed() const { return libraryScreensClosed_; }

    // The payment started last ended without a result: its screens closed, the library let go of
    // it, and the delegate was not called. Its outcome is then not known (never "unpaid"): the
    // order stays awaiting payment, and the host's server asks the gateway by the session key.
    // False before the first start.
    bool endedWithoutResult(bool delegateCalled) const {
        return started_ && libraryScreensClosed_ && payment_.expired() && !delegateCalled;
    }

private:
    std::weak_ptr<kestrova::Kestrova> payment_;
    bool started_ = false;
    bool libraryScreensClosed_ = false;
};

}  // namespace minimal_host
