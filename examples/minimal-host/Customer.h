#pragma once
// The person paying, for a host that runs without a screen: looks at the library's screens every
// few tenths of a second on the host's main run loop and does what a customer does, through the
// driver core's taps and typing as a finger would. A real host has no such part; a host's tests
// play the customer this way. The path and the ending are chosen on the command line (main.cpp).

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIViewController.h"

namespace minimal_host {

// How the customer pays: by mobile banking, by a new card (as a guest who skips the login), or
// by a saved card (after logging in with the one-time password the gateway sent).
enum class Path { MobileBanking, Card, SavedCard };
// How the customer ends: "Pay" or "Cancel" on the gateway's page, the payment screen's close
// button, or nothing at all until the session times out.
enum class Ending { Pay, Cancel, Close, Wait };

struct Plan {
    Path path = Path::MobileBanking;
    Ending ending = Ending::Pay;
    std::string oneTimePassword;  // the saved-card path's code, as the customer's phone shows it
    // The card path's card (digits) and the CVV of either card path; by default a test card the
    // simulator charges. The simulator documents a card its bank declines and a CVV it refuses.
    std::string cardNumber = "4012888888881881";
    std::string cvv = "123";
};

class Customer : public std::enable_shared_from_this<Customer> {
public:
    Customer(std::ostream& out, Plan plan,
             std::shared_ptr<kestrova::platform::UIViewController> hostScreen);
    // Begins looking at the screen; the steps run as timed work on the main run loop.
    void begin();
    // Whether the library's screens have come and gone again: the payment ended (with a result or
    // without one).
    bool sawScreensClose() const { return screensClosed_; }
    // Whether the customer now only waits for time to pass (the time-out ending).
    bool onlyWaits() const;

private:
    using Step = std::function<bool()>;  // true: done, go on to the next step
    void look();
    std::vector<Step> stepsFor(const Plan& plan);
    void sayWhatIconsShow();
    // Says each toast the library shows over the key window once; true when one appeared now.
    bool sayNewToasts();

    std::ostream& out_;
    Plan plan_;
    std::shared_ptr<kestrova::platform::UIViewController> hostScreen_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::shared_ptr<kestrova::platform::UIViewController> lastAlert_;  // answered already
    bool screensShown_ = false;
    bool screensClosed_ = false;
    std::vector<std::weak_ptr<kestrova::platform::UIView>> toastsSeen_;
    bool payTapped_ = false;
    // Looks since a toast came after the pay button's tap with no page opened: the gateway's
    // refusal of the payment, shown as a toast on the payment screen.
    int looksSinceRefusal_ = -1;
};

}  // namespace minimal_host
