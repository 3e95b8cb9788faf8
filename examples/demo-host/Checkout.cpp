#include "demo-host/Checkout.h"

#include <algorithm>
#include <utility>

#include "demo-host/Transcript.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace demo {

namespace automation = kestrova::platform::automation;
constexpr double kTransition = kestrova::platform::UIViewController::animatedTransitionDuration;

class Recorder : public kestrova::KestrovaDelegate {
public:
    int calls = 0;
    std::shared_ptr<kestrova::TransactionDetails> details;
    std::optional<kestrova::PaymentReading> reading;
    void transactionCompleted(std::shared_ptr<kestrova::TransactionDetails> data,
                              const kestrova::PaymentReading& read) override {
        ++calls;
        details = std::move(data);
        reading = read;
    }
};

namespace {

std::shared_ptr<kestrova::KestrovaHomeViewController> home() {
    auto navigation = kestrova::uiHandler().mainNavigationController;
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(
        navigation->topViewController());
}

std::shared_ptr<kestrova::KestrovaWebViewController> webPage() {
    return std::dynamic_pointer_cast<kestrova::KestrovaWebViewController>(frontScreen());
}

const std::optional<kestrova::GatewayEntries>& gatewaysOfTab(int tab) {
    const kestrova::KestrovaDataHandler& data = kestrova::dataHandler();
    return tab == 2 ? data.internetBankingGW : data.mobileBankingGW;
}

}  // namespace

const struct {
    const char* name;
    Path path;
} kPaths[] = {
    {"mobile-banking", Path::MobileBanking},
    {"internet-banking", Path::InternetBanking},
    {"new-card", Path::NewCard},
    {"new-card-emi", Path::NewCardWithEMI},
    {"saved-card", Path::SavedCard},
    {"offer", Path::Offer},
    {"closed", Path::Closed},
};

std::optional<Path> pathNamed(const std::string& name) {
    for (const auto& p : kPaths) {
        if (name == p.name) return p.path;
    }
    return std::nullopt;
}

std::vector<std::string> pathNames() {
    std::vector<std::string> names;
    for (const auto& p : kPaths) names.emplace_back(p.name);
    return names;
}

const char* describe(CheckoutOutcome::Ending ending) {
    switch (ending) {
        case CheckoutOutcome::Ending::Result:
            return "the host received a TransactionDetails";
        case CheckoutOutcome::Ending::NoObject:
            return "the host was called without a TransactionDetails";
        case CheckoutOutcome::Ending::NotCalled:
            return "the screens closed; the host was not called";
        case CheckoutOutcome::Ending::NotAvailable:
            return "not available";
        case CheckoutOutcome::Ending::Stuck:
            return "stuck";
    }
    return "";
}

Checkout::Checkout(std::shared_ptr<kestrova::platform::UIViewController> host,
                   std::shared_ptr<kestrova::Kestrova> payment, CheckoutOptions options,
                   std::ostream& out)
    : host_(std::move(host)),
      payment_(std::move(payment)),
      options_(std::move(options)),
      transcript_(std::make_unique<Transcript>(out)),
      recorder_(std::make_shared<Recorder>()) {
    payment_->delegate = recorder_;
}

Checkout::~Checkout() = default;

int Checkout::hostCalls() const {
    return recorder_->calls;
}

bool Checkout::fail(const std::string& what) {
    problem_ = what;
    transcript_->note("stuck: " + what);
    return false;
}

CheckoutOutcome Checkout::notAvailable(const std::string& why) {
    transcript_->note("not available: " + why);
    CheckoutOutcome outcome;
    outcome.ending = CheckoutOutcome::Ending::NotAvailable;
    outcome.problem = why;
    return outcome;
}

// Lets the network answer (real time, the clock stands still), then `seconds` of the customer's
// time pass, then the network again; looks at the screen.
void Checkout::settle(double seconds) {
    automation::runUntilIdle(options_.networkLimitSeconds);
    if (seconds > 0) automation::advance(seconds);
    automation::runUntilIdle(options_.networkLimitSeconds);
    transcript_->look();
}

void Checkout::wait(double seconds) {
    settle(seconds);
}

bool Checkout::start(bool testMode) {
    transcript_->note(std::string("the host starts the payment") +
                      (testMode ? " (test mode)" : ""));
    // The host starts it from an event of its own (a tap on its pay button): work of the main
    // run loop.
    kestrova::platform::RunLoop::main().perform([&] { payment_->start(host_, testMode); });
    // The splash is on screen at once; its exchanges may all have answered by the end of its
    // transition (kept connections to a busy simulator), so it is looked at before that too.
    transcript_->look();
    automation::advance(kTransition);  // the splash comes up while its exchanges run
    transcript_->look();
    // The splash's chain of exchanges, one after the other.
    const bool ended = automation::runUntil([] { return home() || automation::presentedAlert(); },
                                            options_.networkLimitSeconds);
    settle(kTransition);
    if (!ended) return fail("the start-up exchanges did not end");
    if (!home()) return fail("no payment screen");
    return true;
}

bool Checkout::chooseLanguage() {
    auto screen = home();
    if (!screen) return fail("no payment screen");
    const int index = options_.language == Language::Bangla ? 1 : 0;
    const auto& control = screen->languageSegmentControl();
    if (control->selectedSegmentIndex() == index) return true;
    transcript_->action("taps the language \"" + control->titleForSegment(index).value_or("") +
                        "\"");
    if (!automation::tapSegment(control, index)) return fail("the language switch took no tap");
    settle(0.5);
    return true;
}

bool Checkout::openTab(int tab) {
    auto screen = home();
    if (!screen) return fail("no payment screen");
    const auto& tabs = screen->segmentControl();
    transcript_->action("taps the tab \"" + tabs->titleForSegment(tab).value_or("") + "\"");
    if (!automation::tapSegment(tabs, tab)) return fail("the tab took no tap");
    settle(1);
    return tabs->selectedSegmentIndex() == tab || fail("the tab did not open");
}

bool Checkout::chooseGateway(const std::string& name) {
    auto screen = home();
    if (!screen) return fail("no payment screen");
    const int tab = screen->segmentControl()->selectedSegmentIndex();
    const auto& list = gatewaysOfTab(tab);
    if (!list || list->empty()) return fail("no gateway on this tab");
    std::size_t index = 0;
    if (!name.empty()) {
        while (index < list->size() && (*list)[index]->name != name) ++index;
        if (index == list->size()) return fail("no gateway named " + name);
    }
    const std::string chosen = (*list)[index]->name.value_or("");
    transcript_->action("taps the gateway \"" + chosen + "\"");
    const auto& page = tab == 2 ? screen->internetPaymentView() : screen->mobilePaymentView();
    bool tapped = false;
    for (const auto& grid :
         automation::findViews<kestrova::platform::UICollectionView>(page, true)) {
        if (grid->numberOfItems(0) > static_cast<int>(index)) {
            tapped =
                automation::tapItem(grid, kestrova::platform::IndexPath{static_cast<int>(index), 0})
                    .reachedTarget;
            break;
        }
    }
    if (!tapped) return fail("the gateway's tile took no tap");
    settle(0.5);
    return (screen->selectedGateway && screen->selectedGateway->name == chosen) ||
           fail("the payment screen did not take the gateway");
}

bool Checkout::tapPay() {
    auto screen = home();
    if (!screen) return fail("no payment screen");
    const auto& pay = screen->buttonPay();
    transcript_->action("taps \"" + pay->currentTitle().value_or("") + "\"");
    if (!automation::tap(pay)) return fail("the pay button took no tap");
    settle(kTransition);
    return true;
}

bool Checkout::followGatewayLink(const std::string& link) {
    auto page = webPage();
    if (!page || !page->wkWebView) return fail("no gateway page");
    auto web = page->wkWebView;
    if (!automation::runUntil([&] { return !web->isLoading() && !web->pageContent().empty(); },
                              options_.networkLimitSeconds)) {
        return fail("the gateway's page did not load");
    }
    transcript_->look();
    transcript_->action("follows the page's link \"" + link + "\"");
    const auto followed = automation::followLink(*web, link);
    if (!followed) return fail(followed.message);
    automation::runUntil([&] { return page->hasReachedResultPage() || !web->isLoading(); },
                         options_.networkLimitSeconds);
    // What follows happens off screen until the screens close: say it before the next look.
    if (page->hasReachedResultPage()) {
        transcript_->note(
            "the page reached the gateway's result page: the library asks the gateway for "
            "the transaction, then closes its screens");
    } else {
        const auto shown = web->url();
        transcript_->note("the page did not reach the gateway's result page (it shows " +
                          (shown ? shown->path() : std::string("nothing")) + ")");
    }
    settle(kTransition);
    return true;
}

bool Checkout::tapClose() {
    auto screen = home();
    if (!screen || !screen->butttonClose) return fail("no close button");
    transcript_->action("taps the close button");
    if (!automation::tap(screen->butttonClose)) return fail("the close button took no tap");
    settle(kTransition);
    return true;
}

bool Checkout::closePage() {
    auto page = webPage();
    if (!page || !page->butttonClose) return fail("no web page to close");
    transcript_->action("taps the web page's close button");
    if (!automation::tap(page->butttonClose)) return fail("the page's close button took no tap");
    // The page's own load may still be under way (a gateway that stalls): its close does not
    // wait for it, and the page that goes ends it.
    page.reset();
    automation::advance(kTransition);
    settle(0);
    return true;
}

bool Checkout::tapAlertButton() {
    auto alert = automation::presentedAlert();
    if (!alert || alert->actions().empty()) return fail("no alert");
    const std::string title = alert->actions().front()->title().value_or("");
    transcript_->action("taps the alert's \"" + title + "\"");
    if (!automation::tapAlertAction(title)) return fail("the alert's button took no tap");
    settle(kTransition);
    return true;
}

CheckoutOutcome Checkout::finish(double quietSeconds) {
    CheckoutOutcome outcome;
    // The end runs through the main queue and the network: the web page closes, the transaction
    // is queried, the screens close, then the host hears of it.
    const auto closed = [this] { return !host_->presentedViewController(); };
    // Each turn waits for the main queue and the network, then lets a transition's time pass.
    for (int turn = 0; turn < 200 && recorder_->calls == 0; ++turn) {
        automation::runUntil([&] { return recorder_->calls > 0 || automation::isIdle(); },
                             options_.networkLimitSeconds);
        if (recorder_->calls > 0 || (closed() && turn > 2)) break;
        settle(kTransition);
    }
    // Anything still to come (a second call would be a fault) has its time. The manual clock moves
    // only as the customer's pauses move it, at no cost: `quietSeconds` of them. On the steady
    // clock time passes while the loop waits, running what falls due: the customer waits while
    // anything could still run (timed work, the network, a background queue's answer), no longer
    // than that; past it nothing is left that could call the host.
    auto& loop = kestrova::platform::RunLoop::main();
    if (loop.isManualClock()) {
        for (double t = 0; t < quietSeconds; t += 1) settle(1);
    } else {
        const auto nothingLeft = [&loop] {
            return automation::isIdle() &&
                   kestrova::platform::pendingTimedCountForTesting(loop) == 0;
        };
        automation::runUntil(nothingLeft, quietSeconds);
        settle(0);
    }
    outcome.hostCalls = recorder_->calls;
    outcome.details = recorder_->details;
    outcome.reading = recorder_->reading;
    if (recorder_->calls > 0) {
        outcome.ending = recorder_->details ? CheckoutOutcome::Ending::Result
                                            : CheckoutOutcome::Ending::NoObject;
    } else if (closed()) {
        outcome.ending = CheckoutOutcome::Ending::NotCalled;
    } else {
        outcome.ending = CheckoutOutcome::Ending::Stuck;
        outcome.problem = problem_.empty() ? "the screens are still up" : problem_;
    }
    transcript_->note(
        std::string("end: ") + describe(outcome.ending) +
        (outcome.hostCalls > 1 ? " (" + std::to_string(outcome.hostCalls) + " calls)" : ""));
    if (outcome.reading) {
        transcript_->note(std::string("the library reads: ") + describe(outcome.reading->paid) +
                          " (" + outcome.reading->reason + ")");
    }
    if (outcome.details) transcript_->details(*outcome.details);
    return outcome;
}

CheckoutOutcome Checkout::giveUp(double seconds) {
    const auto ended = [this] { return recorder_->calls > 0 || !host_->presentedViewController(); };
    // A toast stays 3 s and fades in 1 s: by the end of the wait the customer has read it, and
    // the screen is what the customer is left with. On the manual clock only this loop moves
    // time; on the steady clock each step passes in real time.
    auto& loop = kestrova::platform::RunLoop::main();
    const double until = loop.now() + seconds;
    while (!ended() && loop.now() < until) {
        automation::runUntil([&] { return ended() || automation::isIdle(); },
                             options_.networkLimitSeconds);
        if (ended()) break;
        automation::advance(std::min(0.25, until - loop.now()));
        transcript_->look(/*countdownTicks=*/false);
    }
    if (ended()) return finish();
    transcript_->look(/*countdownTicks=*/false);
    CheckoutOutcome outcome;
    outcome.ending = CheckoutOutcome::Ending::Stuck;
    outcome.problem = problem_.empty() ? "the screens are still up" : problem_;
    transcript_->note(std::string("end: ") + describe(outcome.ending) +
                      " (the customer is left with the screen above)");
    return outcome;
}

CheckoutOutcome runCheckout(const std::shared_ptr<kestrova::platform::UIViewController>& host,
                            const std::shared_ptr<kestrova::Kestrova>& payment,
                            const CheckoutOptions& options, std::ostream& out, bool testMode) {
    Checkout checkout(host, payment, options, out);
    // The code of the login reaches the customer's phone; this host reads it only from the
    // embedded simulator.
    if (options.path == Path::SavedCard && !options.readOneTimePassword) {
        return checkout.notAvailable(
            "the one-time password can be read only from the embedded simulator");
    }
    if (!checkout.start(testMode)) {
        // The start's alert closes the screens once its button is tapped.
        if (automation::presentedAlert() && checkout.tapAlertButton()) return checkout.finish();
        return checkout.giveUp();
    }
    if (!checkout.chooseLanguage()) return checkout.giveUp();
    // Each step stops the path when the screens do not do what the customer expects.
    bool walked = true;
    switch (options.path) {
        case Path::MobileBanking:
        case Path::InternetBanking: {
            const int tab = options.path == Path::MobileBanking ? 1 : 2;
            walked = checkout.openTab(tab) && checkout.chooseGateway(options.gateway) &&
                     checkout.tapPay() &&
                     checkout.followGatewayLink(options.payOnGatewayPage ? "Pay" : "Cancel");
            break;
        }
        case Path::NewCard:
        case Path::NewCardWithEMI:
        case Path::Offer: {
            // The cards tab is the first; a guest skips the login, chooses the offer (the form
            // is emptied for it), types the card, closes the keyboard and pays on the card
            // reply's page.
            const bool emi = options.path == Path::NewCardWithEMI;
            const bool offer = options.path == Path::Offer;
            NewCard card = options.card;
            if (card.number.empty())
                card.number = emi || offer ? "4111111111111111" : "4012888888881881";
            walked = checkout.skipLogin() && (!offer || checkout.chooseOffer(options.offerIndex)) &&
                     checkout.typeCard(card) &&
                     (!emi || checkout.pickEmiTenure(options.emiTenureRow)) &&
                     checkout.closeKeyboard() && checkout.tapPay() &&
                     checkout.followGatewayLink(options.payOnGatewayPage ? "Pay" : "Cancel");
            break;
        }
        case Path::SavedCard:
            // The customer logs in with the code sent to the phone, chooses the first saved card,
            // types its CVV, then pays on the card reply's page.
            walked = checkout.logInWithCode() && checkout.chooseSavedCard(0, options.card.cvv) &&
                     checkout.tapPay() &&
                     checkout.followGatewayLink(options.payOnGatewayPage ? "Pay" : "Cancel");
            break;
        case Path::Closed:
            checkout.wait(3);
            walked = checkout.tapClose();
            break;
        default:
            break;
    }
    return walked ? checkout.finish() : checkout.giveUp();
}

}  // namespace demo
