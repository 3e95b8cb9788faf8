#pragma once
// What the customer sees, written down as the checkout goes: each screen when it comes up or
// changes (its name, the tab, the gateways, the amounts, the pay button, the countdown), every
// alert with its buttons, every toast once, and the customer's own actions. It reads the screens
// only through what they show, never through the network.

#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace kestrova {
class TransactionDetails;
}

namespace kestrova::platform {
class UIViewController;
}

namespace demo {

class Transcript {
public:
    explicit Transcript(std::ostream& out) : out_(out) {}

    // The customer does something ("taps Pay").
    void action(const std::string& what);
    // Something the demo host itself says (not on screen).
    void note(const std::string& what);
    // Looks at the screen: prints it when it differs from the last look, and any new toast.
    // Without `countdownTicks` a screen that differs only in its countdown is not printed again.
    void look(bool countdownTicks = true);
    // Every field of the host's result, one "name: value" a line (fields without a value too).
    void details(const kestrova::TransactionDetails& details);

private:
    std::ostream& out_;
    std::string lastScreen_;
    std::set<std::string> seenToasts_;
    std::string lastOverlay_;  // the last sentence seen over the loading overlay
};

// The library's screen in front, looking through presented controllers and navigation stacks.
std::shared_ptr<kestrova::platform::UIViewController> frontScreen();

// A readable description of the screen in front (several lines).
std::string describeFrontScreen();

}  // namespace demo
