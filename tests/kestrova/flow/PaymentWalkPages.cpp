// The walking customer on a payment page (a gateway tile's, an offer's own), and the gateway on
// the other side: the customer closes the page at once, or follows its Pay or Cancel, which the
// gateway answers at once, drops, or holds before it acts for a time the walk's clock decides
// (the customer closing the page meanwhile, or waiting for its bound to give it up). The oracle,
// looked at every step of the customer's time: at most one payment request (a page's Pay, a
// card's payment) reaches the gateway while one is unsettled (held, not yet acted on) or after
// the session is paid, no sentence says that no payment was made while the gateway's word is not
// final, and the host hears once; at the checkout's end every held request is let go, and the
// host's word is what the gateway then holds, or was told after the check's window (counted).

#include <algorithm>

#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/flow/PaymentWalk.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {

namespace {

const char* const kCheckoutPath = "/gw/apps/checkout.php";

bool saysNoPayment(const std::string& text) {
    return text.find("No payment was made") != std::string::npos ||
           text.find("কোনো পেমেন্ট করা হয়নি") != std::string::npos;
}

}  // namespace

bool PaymentWalkTest::checkoutOver() const {
    const auto& navigation = uiHandler().mainNavigationController;
    return !hostDelegate->results.empty() || !navigation ||
           !navigation->presentingViewController() || navigation->isBeingDismissed();
}

void PaymentWalkTest::noteTheCheck() {
    const double now = kestrova::platform::RunLoop::main().now();
    const bool checking = uiHandler().checkingResult();
    if (checking && !inCheck_) checkBegan_ = now;
    inCheck_ = checking;
    if (!hostDelegate->results.empty() && !toldAt_) {
        toldAt_ = now;
        toldCheckBegan_ = checkBegan_;
        toldWhileHeld_ = held_;
    }
}

void PaymentWalkTest::letHeldRequestsGo() {
    const std::string key = sim().lastSessionKey().value_or("");
    // Told during the end: at its latest by now, by a check that began at the end's start.
    if (!hostDelegate->results.empty() && !toldAt_) {
        toldAt_ = kestrova::platform::RunLoop::main().now();
        toldCheckBegan_ = endBegan_;
        toldWhileHeld_ = held_;
    }
    letTheGatewayAct();
    const std::string holds = sim().transactionStatus(key).value_or("");
    // Whenever the host was told, however long after the window, it never read not paid of a
    // checkout the gateway ends paid.
    if (!hostDelegate->readings.empty() &&
        hostDelegate->readings.front().paid == PaymentReading::Paid::notPaid &&
        (holds == "VALID" || holds == "VALIDATED" || sim().paymentsTaken(key) > 0)) {
        endProblem_ = "the host read not paid (" + hostDelegate->readings.front().reason +
                      ") and the gateway holds " + holds;
        return;
    }
    const auto told = hostDelegate->results.empty() ? nullptr : hostDelegate->results.front();
    if (!told || !told->status) return;
    if (*told->status == holds) return;
    const bool afterWindow =
        toldWhileHeld_ && toldCheckBegan_ &&
        *toldAt_ - *toldCheckBegan_ >= PaymentPageGate::kAskingWindowSeconds - 0.5;
    if (afterWindow) {
        ++letGoAfterWindow_;
        return;
    }
    endProblem_ = "the host was told " + *told->status + " and the gateway holds " + holds +
                  (toldWhileHeld_ ? " (a Pay it held let go inside the check's window)" : "");
}

bool PaymentWalkTest::lookAtTheGateway() {
    noteTheCheck();
    const std::string key = sim().lastSessionKey().value_or("");
    const auto all = sim().requests();
    for (std::size_t i = seen_; i < all.size(); ++i) {
        const auto& r = all[i];
        const bool pagePay = r.path == kCheckoutPath && r.value("action") == "pay";
        const bool cardPay = r.path == customerPath("transact") ||
                             r.path == customerPath("payment/card_index");
        if (!pagePay && !cardPay) continue;
        ++payRequests_;
        if (held_ || paid_) {
            problem_ = std::string("a payment request (") + (pagePay ? "a page's Pay" : r.path) +
                       ") reached the gateway while " +
                       (held_ ? "an earlier one was unsettled" : "the session was paid");
            seen_ = all.size();
            return false;
        }
        if (pagePay && releaseAt_) held_ = true;
    }
    seen_ = all.size();
    paid_ = paid_ || sim().paymentsTaken(key) > 0;
    const std::string status = sim().transactionStatus(key).value_or("");
    for (const std::string& text : toasts()) {
        if (!saysNoPayment(text)) continue;
        ++noPaymentSaid_;
        if (held_ || (status != "FAILED" && status != "CANCELLED")) {
            problem_ = "\"" + text + "\" was said while the gateway held " + status +
                       (held_ ? " and a payment request unsettled" : "");
            return false;
        }
    }
    if (hostDelegate->results.size() > 1) {
        problem_ = "the host was called " + std::to_string(hostDelegate->results.size()) + " times";
        return false;
    }
    return true;
}

void PaymentWalkTest::letTheGatewayAct() {
    const std::string key = sim().lastSessionKey().value_or("");
    const std::string before = sim().transactionStatus(key).value_or("");
    sim().clearScripts();
    if (held_) {
        (void)waitFor([&] { return sim().transactionStatus(key).value_or("") != before; }, 5);
    }
    // Its record comes before its answers reach the library, by as much as the machine is slow:
    // the clock moves on only once they have (a page still there, closing or not, takes its
    // answer), so that one seed walks one way on any machine.
    (void)waitFor([] { return test_support::isIdle(); });
}

void PaymentWalkTest::releaseWhenDue() {
    if (!releaseAt_ || kestrova::platform::RunLoop::main().now() < *releaseAt_) return;
    releaseAt_.reset();
    // The gateway acts now, whoever still waits for its answer.
    letTheGatewayAct();
    held_ = false;
}

bool PaymentWalkTest::passTime(double seconds, const std::function<bool()>& until) {
    auto& loop = kestrova::platform::RunLoop::main();
    const double end = loop.now() + seconds;
    while (true) {
        // Whatever the network brings, but not a request the gateway holds: that one waits for
        // the walk's clock (the simulator says which it holds).
        (void)waitFor([] { return test_support::isIdle(); });
        if (!lookAtTheGateway()) return false;
        releaseWhenDue();
        if ((until && until()) || loop.now() >= end) return true;
        test_support::advance(std::min(0.25, end - loop.now()));
    }
}

bool PaymentWalkTest::onPage(WalkRandom& random, std::vector<std::string>& log) {
    auto page = webPage();
    if (!page) return true;
    const bool payable =
        page->urlString && page->urlString->find(kCheckoutPath) != std::string::npos;
    const int choice = payable ? random.below(100) : 0;
    if (choice < 60) {
        log.push_back("closes the web page");
        page.reset();
        closeWebPage();
        return passTime(0.5);
    }
    const bool cancel = choice >= 96;
    const char* link = cancel ? "cancel" : "pay";
    gateway_sim::ScriptedReply fate;
    fate.appliesTo = [link](const gateway_sim::RecordedRequest& r) {
        return r.value("action") == link;
    };
    auto& loop = kestrova::platform::RunLoop::main();
    // The customer's wait on the page before closing it, and when the gateway acts.
    double closesAfter = 0;
    std::string what;
    if (choice < 66 || cancel) {
        what = "answered at once";
    } else if (choice < 80) {
        const double stall = random.below(280) / 10.0;
        closesAfter = std::min(stall, random.below(100) / 10.0);
        releaseAt_ = loop.now() + stall;
        fate.heldUntilCleared = true;
        fate.stallBeforeHandling = true;
        what = "held " + std::to_string(stall).substr(0, 4) + " s, the page closed after " +
               std::to_string(closesAfter).substr(0, 4) + " s";
        ++pagesClosedOut_;
    } else if (choice < 88) {
        fate.dropConnection = true;
        closesAfter = 1;
        what = "dropped unanswered, the page closed after its sentence";
        ++pagesFailed_;
    } else {
        // Past the page's bound, then within the asking of the page's close.
        const double stall =
            KestrovaWebViewController::pageLoadBoundSeconds + 1 + random.below(250) / 10.0;
        closesAfter = KestrovaWebViewController::pageLoadBoundSeconds + 1;
        releaseAt_ = loop.now() + stall;
        fate.heldUntilCleared = true;
        fate.stallBeforeHandling = true;
        what = "held " + std::to_string(stall).substr(0, 4) +
               " s past the page's bound, the page closed after its sentence";
        ++pagesFailed_;
    }
    if (releaseAt_ || fate.dropConnection) sim().script(kCheckoutPath, fate);
    log.push_back(std::string("follows the page's ") + (cancel ? "Cancel" : "Pay") + " (" + what +
                  ")");
    if (!followLink(link)) {
        log.back() += " (not taken)";
        releaseAt_.reset();
        sim().clearScripts();
        closeWebPage();
        return passTime(0.5);
    }
    if (!passTime(closesAfter, [&] { return checkoutOver(); })) return false;
    if (fate.dropConnection) {
        if (!passTime(0.5)) return false;
        sim().clearScripts();
    }
    if (checkoutOver() || page->hasReachedResultPage()) {
        page.reset();
        return passTime(45, [&] { return !hostDelegate->results.empty(); });
    }
    log.push_back(page->failureText() ? "closes the page after its sentence"
                                      : "closes the page with its request out");
    (void)test_support::tap(page->butttonClose);
    page.reset();
    // A closed page's check, when its request failed: the customer waits for its answer.
    return passTime(45, [] { return !uiHandler().checkingResult(); }) && passTime(kTransition);
}

}  // namespace kestrova::testing
