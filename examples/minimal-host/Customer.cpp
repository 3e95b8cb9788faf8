#include "Customer.h"

#include <algorithm>
#include <set>
#include <string>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIPickerView.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace minimal_host {

namespace automation = kestrova::platform::automation;
namespace ui = kestrova::platform;

namespace {

constexpr double kLookEvery = 0.2;  // seconds
constexpr int kCardsTab = 0;
constexpr int kMobileBankingTab = 1;
// Looks (of kLookEvery) without a page after a toast answered the pay button: the payment was
// refused, and the customer gives up.
constexpr int kLooksBeforeGivingUp = 5;

// The payment screen's tabs: cards, mobile banking, internet banking (the language switch beside
// them has two segments).
std::shared_ptr<ui::UISegmentedControl> paymentTabs() {
    for (const auto& control : automation::findViews<ui::UISegmentedControl>(nullptr, true)) {
        if (control->numberOfSegments() == 3) return control;
    }
    return nullptr;
}

// The pay button's title: "PAY" and the amount, after a blank.
bool isPayButtonTitle(const std::string& title) {
    const auto start = title.find_first_not_of(' ');
    return start != std::string::npos && title.compare(start, 4, "PAY ") == 0;
}

std::shared_ptr<ui::UIButton> buttonTitled(const std::string& title) {
    for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
        if (button->currentTitle().value_or("") == title) return button;
    }
    return nullptr;
}

// A shown text field by its placeholder (the card form's fields have no other name on screen).
std::shared_ptr<ui::UITextField> field(const std::string& placeholder) {
    return automation::findViewWithPlaceholder(placeholder);
}

}  // namespace

Customer::Customer(std::ostream& out, Plan plan, std::shared_ptr<ui::UIViewController> hostScreen)
    : out_(out), plan_(std::move(plan)), hostScreen_(std::move(hostScreen)) {
    steps_ = stepsFor(plan_);
}

void Customer::begin() {
    ui::RunLoop& loop = ui::RunLoop::main();
    loop.schedule(loop.now() + kLookEvery, [self = shared_from_this()] { self->look(); });
}

bool Customer::onlyWaits() const {
    return plan_.ending == Ending::Wait && next_ == steps_.size() && !screensClosed_;
}

bool Customer::sayNewToasts() {
    // The library's toasts are labels laid straight on the key window, over every screen.
    auto window = ui::UIApplication::shared().keyWindow();
    if (!window) return false;
    bool appeared = false;
    for (const auto& view : window->subviews()) {
        auto label = std::dynamic_pointer_cast<ui::UILabel>(view);
        if (!label || label->isHidden()) continue;
        const bool seen = std::any_of(toastsSeen_.begin(), toastsSeen_.end(),
                                      [&](const auto& known) { return known.lock() == view; });
        if (seen) continue;
        toastsSeen_.push_back(view);
        out_ << "customer: sees the toast \"" << label->text().value_or("") << "\"\n";
        appeared = true;
    }
    return appeared;
}

void Customer::look() {
    const bool toastNow = sayNewToasts();
    // The library presents its screens over the host's; when they are gone again the payment has
    // ended, whether or not the host was called.
    if (hostScreen_->presentedViewController()) {
        screensShown_ = true;
    } else if (screensShown_) {
        screensClosed_ = true;
        return;
    }
    if (payTapped_ && looksSinceRefusal_ < 0 && toastNow) looksSinceRefusal_ = 0;
    if (auto alert = automation::presentedAlert()) {
        // The payment ends without a result: the library shows its alert and never calls the host.
        // A saved card of a bank with instalments asks first whether to pay by EMI: "No EMI".
        // Any other alert here ends the payment without a result: the library shows it and
        // never calls the host; its one button closes the screens.
        if (alert != lastAlert_) {
            std::string answer = alert->actions().empty()
                                     ? std::string()
                                     : alert->actions().front()->title().value_or("");
            for (const auto& action : alert->actions()) {
                if (action->title() == "No EMI") answer = "No EMI";
            }
            std::string shown = alert->title().value_or("") + " " + alert->message().value_or("");
            for (char& c : shown) c = c == '\n' ? ' ' : c;
            out_ << "customer: sees the alert \"" << shown << "\" and taps \"" << answer << "\"\n";
            if (!answer.empty()) automation::tapAlertAction(answer);
        }
        lastAlert_ = alert;
    } else if (next_ < steps_.size() && steps_[next_]()) {
        ++next_;
    }
    begin();
}

std::vector<Customer::Step> Customer::stepsFor(const Plan& plan) {
    std::vector<Step> steps;
    const auto say = [this](const std::string& what) { out_ << "customer: " << what << "\n"; };
    // Types into the field with this placeholder; false while the field is not on screen.
    const auto type = [say](const std::string& placeholder, const std::string& text,
                            const std::string& what) -> Step {
        return [=] {
            auto target = field(placeholder);
            if (!target || !automation::typeText(target, text)) return false;
            say(what);
            return true;
        };
    };
    const auto tab = [this, say](int index) -> Step {
        return [this, say, index] {
            auto tabs = paymentTabs();
            if (!tabs) return false;  // the payment screen is not up yet
            sayWhatIconsShow();
            say("taps the tab \"" + tabs->titleForSegment(index).value_or("") + "\"");
            return tabs->selectedSegmentIndex() == index || automation::tapSegment(tabs, index);
        };
    };
    const auto tapButton = [say](const std::string& title) -> Step {
        return [=] {
            auto button = buttonTitled(title);
            if (!button || !automation::tap(button)) return false;
            say("taps \"" + title + "\"");
            return true;
        };
    };

    if (plan.path == Path::MobileBanking) {
        steps.push_back(tab(kMobileBankingTab));
        steps.push_back([say] {
            for (const auto& grid : automation::findViews<ui::UICollectionView>(nullptr, true)) {
                if (grid->numberOfItems(0) > 0 &&
                    automation::tapItem(grid, ui::IndexPath::forItem(0, 0))) {
                    say("taps the first gateway");
                    return true;
                }
            }
            return false;
        });
    } else if (plan.path == Path::Card) {
        steps.push_back(tab(kCardsTab));
        // A guest: the card page opens on its login, which the customer skips.
        steps.push_back(tapButton("Skip This Step"));
        steps.push_back(type("Enter Card Number", plan.cardNumber, "types a test card number"));
        steps.push_back([say] {
            // The expiry field opens a picker of month and year instead of a keyboard.
            auto expiry = field("MM/DD");
            if (!expiry || !automation::focus(expiry) || !expiry->inputView()) return false;
            const auto pickers = automation::findViews<ui::UIPickerView>(expiry->inputView());
            if (pickers.size() != 2) return false;
            // Month: the last; year: the second, a year to come.
            if (!automation::pick(*pickers[0], pickers[0]->numberOfRows(0) - 1, 0) ||
                !automation::pick(*pickers[1], 1, 0)) {
                return false;
            }
            say("picks the expiry " + expiry->text() + " on the expiry picker");
            return true;
        });
        steps.push_back(type("CVC/CVV", plan.cvv, "types the CVV"));
        // Required: without the holder's name Pay stays off.
        steps.push_back(type("Card Holder Name", "Rahim Uddin", "types the holder's name"));
    } else {
        steps.push_back(tab(kCardsTab));
        // The login view holds the customer's mobile number (from the host's customer
        // information); its button sends the one-time password.
        steps.push_back([say] {
            auto number = field("Mobile Number");
            if (!number || number->text().empty()) return false;
            for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
                const std::string title = button->currentTitle().value_or("");
                if (title != "Skip This Step" && !isPayButtonTitle(title) && !title.empty() &&
                    automation::isVisible(*button) && button->superview() &&
                    button->superview() == number->superview() && automation::tap(button)) {
                    say("taps \"" + title + "\" beside the mobile number");
                    return true;
                }
            }
            return false;
        });
        steps.push_back([this, say] {
            // The code's entry: six boxes of one digit each (tagged 1 to 6), side by side; each
            // typed digit moves the focus on to the next box.
            for (const auto& first : automation::findViews<ui::UITextField>(nullptr, true)) {
                auto entry = first->superview();
                if (first->tag() != 1 || !entry ||
                    automation::findViews<ui::UITextField>(entry).size() != 6) {
                    continue;
                }
                if (!automation::focus(first)) return false;
                for (char digit : plan_.oneTimePassword) {
                    for (const auto& box : automation::findViews<ui::UITextField>(entry)) {
                        if (box->isFirstResponder()) {
                            (void)automation::typeText(box, std::string(1, digit));
                            break;
                        }
                    }
                }
                say("types the one-time password from the text message");
                return true;
            }
            return false;
        });
        steps.push_back([say] {
            for (const auto& table : automation::findViews<ui::UITableView>(nullptr, true)) {
                if (table->numberOfRows(0) > 0 && automation::isVisible(*table) &&
                    automation::tapRow(table, ui::IndexPath::forRow(0, 0))) {
                    say("taps the first saved card");
                    return true;
                }
            }
            return false;
        });
        steps.push_back([this, say] {
            // The row lets its field go once the CVV is whole, so the typing's own answer does not
            // tell; the pay button turning on does.
            auto cvv = field("CVC/CVV");
            if (!cvv) return false;
            (void)automation::typeText(cvv, plan_.cvv);
            say("types the saved card's CVV");
            return true;
        });
    }

    if (plan.ending == Ending::Close) {
        steps.push_back([say] {
            for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
                if (auto image = button->currentImage();
                    image && image->name() == "close" && automation::tap(button)) {
                    say("taps the close button");
                    return true;
                }
            }
            return false;
        });
        return steps;
    }
    if (plan.ending == Ending::Wait) return steps;  // and time passes (main.cpp)

    steps.push_back([this, say] {
        // The keyboard goes first, as a customer closes it to reach the button below it.
        for (const auto& text : automation::findViews<ui::UITextField>(nullptr, true)) {
            if (text->isFirstResponder()) text->resignFirstResponder();
        }
        for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
            const std::string title = button->currentTitle().value_or("");
            if (isPayButtonTitle(title) && button->isEnabled() && automation::tap(button)) {
                say("taps \"" + title + "\"");
                payTapped_ = true;
                return true;
            }
        }
        return false;
    });
    // The gateway's page (mobile banking), or the card reply's page: "Pay" or "Cancel".
    const std::string link = plan.ending == Ending::Cancel ? "Cancel" : "Pay";
    steps.push_back([this, say, link] {
        auto page = automation::findFirst<ui::WKWebView>(nullptr, true);
        if (!page && looksSinceRefusal_ >= 0 && ++looksSinceRefusal_ >= kLooksBeforeGivingUp) {
            // The gateway refused the payment (its toast said why) and no page opened: the
            // customer gives up with the close button, and the payment ends without a result.
            for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
                if (auto image = button->currentImage();
                    image && image->name() == "close" && automation::tap(button)) {
                    say("gives up after the refusal and taps the close button");
                    return true;
                }
            }
            return false;
        }
        if (!page || page->isLoading() || page->pageContent().empty()) return false;
        if (!automation::followLink(*page, link)) return false;
        say("follows the page's link \"" + link + "\"");
        return true;
    });
    return steps;
}

// The library's icons on the payment screen (its own images, e.g. the close button's), by name.
void Customer::sayWhatIconsShow() {
    std::set<std::string> names;
    for (const auto& view : automation::findViews<ui::UIImageView>(nullptr, true)) {
        if (view->image() && !view->image()->name().empty()) names.insert(view->image()->name());
    }
    for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
        if (auto image = button->currentImage(); image && !image->name().empty()) {
            names.insert(image->name());
        }
    }
    out_ << "customer: sees the icons";
    for (const auto& name : names) out_ << " " << name;
    out_ << (names.empty() ? " (none)\n" : "\n");
}

}  // namespace minimal_host
