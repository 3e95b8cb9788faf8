#pragma once
// A seeded random walk over the payment screen against the simulator: a customer who changes
// tabs, picks tiles, opens the other-card grid and goes back, chooses offers, logs in by
// one-time password and out, chooses saved cards with and without EMI, types new cards that fit
// the offer and cards that do not, switches the language and puts the keyboard away, and taps
// Pay at random moments, and on the payment pages that Pay or an offer with its own page opens
// pays, cancels or goes back while the gateway answers at once, drops the request or holds it
// (PaymentWalkPages.cpp). At every Pay the walk compares what the screen showed (the pay button's
// amount, the amounts row, the marked tile, the tab and the card page's sub-view) with what went
// to the gateway.
//
// Each walk starts a fresh payment (a guest or a customer logged in on the device, some sessions
// with gateways chosen automatically); the same seed walks the same way, and the steps it took
// are written down so that a failing seed can be replayed. The actions are in
// PaymentWalkActions.cpp, what is compared at Pay and the test in PaymentWalkTest.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/flow/FlowTestSupport.h"

namespace kestrova::testing {

// The card page's sub-views that the walk tells apart.
inline constexpr int kWalkLogin = 1, kWalkForm = 2, kWalkCodePage = 3, kWalkSavedCards = 6,
                     kWalkOtherCards = 7;

// The customer the simulator knows, with saved cards; the sessions name its number.
inline const std::string kWalkCustomer = "01711000000";

// The same numbers from the same seed, on every platform (splitmix64).
class WalkRandom {
public:
    explicit WalkRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // 0 to n - 1 (n > 0).
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// What the customer sees when Pay is tapped.
struct Shown {
    bool payEnabled = false;
    std::string payTitle;
    std::string payAmount;  // the amount after the pay word
    // The amounts row's amount and fee; none while the row is hidden.
    std::optional<std::pair<std::string, std::string>> amountsRow;
    int tab = 0;
    int cardView = 0;
    // The tiles marked on the grid in front (a tab's grid, or the other-card grid).
    std::vector<Desc> markedTiles;
    // The card form.
    std::string cardNumber, cvv, emiField;
    // The saved card whose CVV box is open, its CVV, and the EMI message above the list.
    std::shared_ptr<CardsNoData> savedCard;
    std::string savedCvv, emiMessage;
    // The offer line of that card's row; empty when the row shows none.
    std::string savedRowOffer;
    int openCvvBoxes = 0;
    // The offer the payment screen has applied.
    std::shared_ptr<DiscountList> offer;
};

class PaymentWalkTest : public FlowTest {
protected:
    void SetUp() override;

    // One walk of `steps` actions from a fresh payment; the failure found, if any. `log` gets
    // every step taken.
    std::optional<std::string> walk(std::uint64_t seed, int steps, std::vector<std::string>& log);
    // Closes the payment of a walk and forgets its customer, for the next one.
    void endWalk();

    // ---- The customer's actions (PaymentWalkActions.cpp) ----
    // Takes one action that the screen in front allows, written to `log`; Pay is left to `pay`.
    // False (with `problem_`) when the screens did not do what a customer would expect.
    bool act(WalkRandom& random, std::vector<std::string>& log);
    bool pay(WalkRandom& random, std::vector<std::string>& log);
    bool keyboardUp() const;
    // A tap where no field or button is, which puts the keyboard away; written down.
    std::string tapBesideTheFields();
    bool putKeyboardAwayForPay(std::vector<std::string>& log);
    // Closes a web page that a payment opened, as a customer who goes back does.
    void closeWebPage();

    // ---- Payment pages and the gateway behind them (PaymentWalkPages.cpp) ----
    // What the customer does on the web page in front, if any. False (with `problem_`) when the
    // oracle found a fault.
    bool onPage(WalkRandom& random, std::vector<std::string>& log);
    // Lets `seconds` of the customer's time pass in short steps, or less once `until` holds: the
    // network answers, the gateway acts on what it holds when its time comes, and the oracle
    // looks at every step.
    bool passTime(double seconds, const std::function<bool()>& until = {});
    // The oracle: payment requests that reached the gateway since the last look, the sentences
    // shown, the host's calls. False (with `problem_`) at a fault.
    bool lookAtTheGateway();
    // The gateway acts on the page's request it holds, once its time has come.
    void releaseWhenDue();
    // The gateway acts on every request it holds; returns once it has recorded what it did and
    // the library has had its answers.
    void letTheGatewayAct();
    // The checkout has ended (the host called, or the screens gone).
    bool checkoutOver() const;
    // The checks and the host's call as they come: when the check under way began, when the host
    // was called and whether the gateway still held a page's Pay then.
    void noteTheCheck();
    // At a checkout's end: every held request is let go, and the host's word must be what the
    // gateway then holds, unless the host was told after a check's whole window with a request
    // held (counted). Sets `endProblem_` when not.
    void letHeldRequestsGo();

    // ---- What is shown and what was sent (PaymentWalkTest.cpp) ----
    Shown look();
    // The first mismatch between what was shown and what Pay sent; none when they agree.
    std::optional<std::string> judge(const Shown& shown);
    std::optional<std::string> judgeGateway(const Shown& shown);
    // With Pay off: no tile marked, and over a grid no gateway's amounts on Pay or the row.
    std::optional<std::string> judgePayOff(const Shown& shown);
    std::optional<std::string> judgeCard(const Shown& shown,
                                         const gateway_sim::RecordedRequest& sent, bool savedCard);

    std::string problem_;
    // The last action made the payment whole (a card filled in, a saved card and its CVV): the
    // customer is then likely to tap Pay next.
    bool payLikely_ = false;
    // What the walks did, for the figures printed at the end.
    int actions_ = 0, pays_ = 0;
    // The Pay taps with Pay on, by what they paid.
    int paidGateways_ = 0, paidNewCards_ = 0, paidSavedCards_ = 0;
    // Saved cards paid with the offer their row showed; offers chosen while a tile of the
    // other-card grid was marked.
    int paidRowOffers_ = 0, offersOverMarkedTile_ = 0;
    // The gateway's side: the requests looked at, a page's Pay it holds and when it acts on it,
    // whether it took a payment in this session.
    std::size_t seen_ = 0;
    std::optional<double> releaseAt_;
    bool held_ = false, paid_ = false;
    // The figures of the pages: payment requests that reached the gateway, pages closed with
    // their request out, pages that failed after a link, offers' own pages opened, sentences that
    // said no payment was made, checkouts that ended in the walk.
    int payRequests_ = 0, pagesClosedOut_ = 0, pagesFailed_ = 0, offerPages_ = 0,
        noPaymentSaid_ = 0, checkoutsEnded_ = 0;
    // The end's oracle: what `noteTheCheck` saw, when the checkout's end began, the fault found
    // there, and the requests let go after the window that told the host.
    bool inCheck_ = false;
    std::optional<double> checkBegan_, toldAt_, toldCheckBegan_, endBegan_;
    bool toldWhileHeld_ = false;
    std::string endProblem_;
    int letGoAfterWindow_ = 0;
};

}  // namespace kestrova::testing
