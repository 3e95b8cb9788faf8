#include "Customer.h"

#include <set>
#include <string>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace minimal_host {

namespace automation = kestrova::platform::automation;

namespace {

constexpr double kLookEvery = 0.2;  // seconds
constexpr int kMobileBankingTab = 1;

// The payment screen's tabs: cards, mobile banking, internet banking (the language switch beside
// them has two segments).
std::shared_ptr<kestrova::platform::UISegmentedControl> paymentTabs() {
    for (const auto& control :
         automation::findViews<kestrova::platform::UISegmentedControl>(nullptr, true)) {
        if (control->numberOfSegments() == 3) return control;
    }
    return nullptr;
}

// The pay button's title: "PAY" and the amount, after a blank.
bool isPayButtonTitle(const std::string& title) {
    const auto start = title.find_first_not_of(' ');
    return start != std::string::npos && title.compare(start, 4, "PAY ") == 0;
}

}  // namespace

void Customer::begin() {
    kestrova::platform::RunLoop& loop = kestrova::platform::RunLoop::main();
    loop.schedule(loop.now() + kLookEvery, [self = shared_from_this()] { self->look(); });
}

void Customer::look() {
    if (auto alert = automation::presentedAlert()) {
        // The payment ends without a result: the library shows its alert and never calls the host.
        out_ << "customer: sees the alert \"" << alert->title().value_or("") << "\"\n";
        if (!alert->actions().empty()) {
            automation::tapAlertAction(alert->actions().front()->title().value_or(""));
        }
        return;
    }
    if (takeStep()) step_ = static_cast<Step>(static_cast<int>(step_) + 1);
    if (step_ != Step::Done) begin();
}

// One step, when the screen allows it; false to look again later.
bool Customer::takeStep() {
    switch (step_) {
        case Step::Tab: {
            auto tabs = paymentTabs();
            if (!tabs) return false;  // the payment screen is not up yet
            sayWhatIconsShow();
            out_ << "customer: taps the tab \""
                 << tabs->titleForSegment(kMobileBankingTab).value_or("") << "\"\n";
            return tabs->selectedSegmentIndex() == kMobileBankingTab ||
                   automation::tapSegment(tabs, kMobileBankingTab);
        }
        case Step::Gateway:
            for (const auto& grid :
                 automation::findViews<kestrova::platform::UICollectionView>(nullptr, true)) {
                if (grid->numberOfItems(0) > 0 &&
                    automation::tapItem(grid, kestrova::platform::IndexPath::forItem(0, 0))) {
                    out_ << "customer: taps the first gateway\n";
                    return true;
                }
            }
            return false;
        case Step::PayButton:
            for (const auto& button :
                 automation::findViews<kestrova::platform::UIButton>(nullptr, true)) {
                const std::string title = button->currentTitle().value_or("");
                if (isPayButtonTitle(title) && button->isEnabled() && automation::tap(button)) {
                    out_ << "customer: taps \"" << title << "\"\n";
                    return true;
                }
            }
            return false;
        case Step::GatewayPage: {
            auto page = automation::findFirst<kestrova::platform::WKWebView>(nullptr, true);
            if (!page || page->isLoading() || page->pageContent().empty()) return false;
            if (!automation::followLink(*page, "Pay")) return false;
            out_ << "customer: follows the gateway page's link \"Pay\"\n";
            return true;
        }
        case Step::Done:
            return false;
    }
    return false;
}

// The library's icons on the payment screen (its own images, e.g. the close button's), by name.
void Customer::sayWhatIconsShow() {
    std::set<std::string> names;
    for (const auto& view : automation::findViews<kestrova::platform::UIImageView>(nullptr, true)) {
        if (view->image() && !view->image()->name().empty()) names.insert(view->image()->name());
    }
    for (const auto& button : automation::findViews<kestrova::platform::UIButton>(nullptr, true)) {
        if (auto image = button->currentImage(); image && !image->name().empty()) {
            names.insert(image->name());
        }
    }
    out_ << "customer: sees the icons";
    for (const auto& name : names) out_ << " " << name;
    out_ << (names.empty() ? " (none)\n" : "\n");
}

}  // namespace minimal_host
