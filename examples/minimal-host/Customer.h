#pragma once
// The person paying, for a host that runs without a screen: looks at the library's screens every
// few tenths of a second on the host's main run loop and does what a customer paying by mobile
// banking does (the "Mobile Banking" tab, the first gateway, the pay button, the gateway page's
// "Pay" link), through the driver core's taps as a finger would. A real host has no such part.

#include <iostream>
#include <memory>

namespace minimal_host {

class Customer : public std::enable_shared_from_this<Customer> {
public:
    explicit Customer(std::ostream& out) : out_(out) {}
    // Begins looking at the screen; the steps run as timed work on the main run loop.
    void begin();

private:
    enum class Step { Tab, Gateway, PayButton, GatewayPage, Done };
    void look();
    bool takeStep();
    void sayWhatIconsShow();

    std::ostream& out_;
    Step step_ = Step::Tab;
};

}  // namespace minimal_host
