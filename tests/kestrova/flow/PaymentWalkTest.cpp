// The random walk over the payment screen, and what it checks at every Pay: with Pay on, exactly
// one payment goes out (a card request, or the marked gateway's page) whose method, gateway,
// offer, EMI fields and the amount the gateway charges for it (the session's amount with the
// gateway's fee, or the offer's amount) are those that the pay button, the amounts row, the
// marked tile, the tab and the card page showed; with Pay off, nothing goes out.
//
// KESTROVA_WALK_SEEDS (default 48) and KESTROVA_WALK_STEPS (default 100) make the walk longer,
// KESTROVA_WALK_FIRST_SEED (default 1) starts it further on (several processes share a long run);
// KESTROVA_WALK_SEED replays one seed. A failing seed prints the steps that lead to the fault;
// with KESTROVA_WALK_TRACE set each step also shows the tab, the card page and Pay after it.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/Texts.h"
#include "kestrova/flow/PaymentWalk.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {

namespace {

std::optional<std::uint64_t> fromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

// The text between `prefix` and `suffix`, or a marker of the text that did not have them.
std::string between(const std::string& text, const std::string& prefix, const std::string& suffix) {
    if (!text.starts_with(prefix) || !text.ends_with(suffix) ||
        text.size() < prefix.size() + suffix.size()) {
        return "<\"" + text + "\">";
    }
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// The session's gateway type for a card's brand: by a typed number's first digits, or by a saved
// card's type.
std::string typeOfNumber(const std::string& digits) {
    if (digits.starts_with("4")) return "visa";
    if (digits.starts_with("34") || digits.starts_with("37")) return "amex";
    if (digits.starts_with("5")) return "master";
    return "";
}
std::string typeOfSavedCard(const std::string& type) {
    if (type == "VISA") return "visa";
    if (type == "AMEX") return "amex";
    if (type == "MASTERCARD") return "master";
    return "";
}

std::optional<Desc> sessionGateway(const std::string& type) {
    const auto& session = dataHandler().gwProcessResponse;
    if (type.empty() || !session || !session->desc) return std::nullopt;
    for (const Desc& entry : *session->desc) {
        if (entry.type == type) return entry;
    }
    return std::nullopt;
}

std::string digitsOf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

// The amount that stands first in `text` ("3 Month", "3Months EMI…"), or none.
std::optional<std::string> leadingNumber(const std::string& text) {
    std::string n;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n.push_back(c);
    }
    return n.empty() ? std::nullopt : std::optional(n);
}

// The offer of the offers list with this id; none when there is no such offer.
std::shared_ptr<DiscountList> offerWithId(const std::string& id) {
    const auto& offers = dataHandler().offerListResponse;
    if (!offers || !offers->data || !offers->data->data || !offers->data->data->discountList)
        return nullptr;
    for (const auto& o : *offers->data->data->discountList) {
        if (o && o->availDiscountId == id) return o;
    }
    return nullptr;
}

std::string row(const std::optional<std::pair<std::string, std::string>>& amounts) {
    return amounts ? "\"" + amounts->first + " + " + amounts->second + "\"" : "hidden";
}

}  // namespace

void PaymentWalkTest::SetUp() {
    FlowTest::SetUp();
    // Fees on gateways of every kind, the card gateways among them, and two more saved cards: an
    // AMEX and a VISA that no offer or EMI bank takes.
    sim().configure([](gateway_sim::SimulatorConfig& c) {
        for (auto& g : c.gateways) {
            if (g.name == "citytouch") g.charge = "12.50";
            if (g.name == "qcash") g.charge = "25.00";
            if (g.name == "visacard") g.charge = "20.00";
            if (g.name == "amexcard") g.charge = "30.00";
        }
        auto& cards = c.customers.front().cards;
        cards.push_back({.cardIndex = "3",
                         .cardNo = "378282XXXXX0005",
                         .bankName = "AMEX Bank",
                         .type = "AMEX"});
        cards.push_back({.cardIndex = "4",
                         .cardNo = "401288XXXXXX1881",
                         .bankName = "Kestrova Test Bank",
                         .type = "VISA"});
        c.customerMobile = kWalkCustomer;
    });
}

Shown PaymentWalkTest::look() {
    Shown s;
    auto screen = home();
    auto cards = cardsPage();
    s.payEnabled = screen->buttonPay()->isEnabled();
    s.payTitle =
        screen->buttonPay()->title(kestrova::platform::UIControl::State::normal).value_or("");
    s.payAmount = between(s.payTitle, localized(payText) + " ", "");
    // A row whose labels were never filled shows nothing: it counts as hidden.
    const bool rowFilled = !screen->amountLabel()->text().value_or("").empty() ||
                           !screen->additionalFeeLabel()->text().value_or("").empty();
    if (!screen->amountsStackView()->isHidden() && rowFilled) {
        s.amountsRow = {between(screen->amountLabel()->text().value_or(""),
                                localized(amountText) + " ", " BDT"),
                        between(screen->additionalFeeLabel()->text().value_or(""),
                                localized(additionalFeesText) + " ", " BDT")};
    }
    s.tab = screen->segmentControl()->selectedSegmentIndex();
    s.cardView = cards->getVisibleView();

    const auto& data = dataHandler();
    std::shared_ptr<kestrova::platform::UICollectionView> grid;
    const std::optional<GatewayEntries>* tiles = nullptr;
    if (s.tab == 1) {
        grid = std::dynamic_pointer_cast<MobilePaymentViewController>(
                   paymentHandler().paymentMethodMobileBankingDelegate.lock())
                   ->mobilePaymentOptionsCollectionView();
        tiles = &data.mobileBankingGW;
    } else if (s.tab == 2) {
        grid = std::dynamic_pointer_cast<NetBankingPaymentViewController>(
                   paymentHandler().paymentMethodInternetBankingDelegate.lock())
                   ->netBankingPaymentOptionsCollectionView();
        tiles = &data.internetBankingGW;
    } else if (s.cardView == kWalkOtherCards) {
        grid = cards->otherCardView()->otherCardOptionsCollectionView();
        tiles = &data.otherCardsGW;
    }
    if (grid && *tiles) {
        for (std::size_t i = 0; i < (*tiles)->size(); ++i) {
            auto tile = std::dynamic_pointer_cast<GatewayOptionCell>(
                grid->cellForItem(kestrova::platform::IndexPath::forItem(static_cast<int>(i), 0)));
            if (tile && tile->isCellSelected().value_or(false)) {
                s.markedTiles.push_back(*(**tiles)[i]);
            }
        }
    }

    s.cardNumber = cards->tfEnterCardNumber()->text();
    s.cvv = cards->tfCVV()->text();
    s.emiField = cards->tfAvailEMI()->text();
    if (s.cardView == kWalkSavedCards && data.cardsArray()) {
        auto table = cards->tableViewSavedCard();
        for (std::size_t i = 0; i < data.cardsArray()->size(); ++i) {
            auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(
                table->cellForRow(kestrova::platform::IndexPath::forRow(static_cast<int>(i), 0)));
            if (cell && !cell->cvvView->isHidden()) {
                s.savedCard = (*data.cardsArray())[i];
                s.savedCvv = cell->tfCVV->text();
                if (cell->hasOffer && !cell->llOfferText->isHidden()) {
                    s.savedRowOffer = cell->llOfferText->text().value_or("");
                }
                ++s.openCvvBoxes;
            }
        }
        s.emiMessage = cards->emiSelectionMessageLabel()->text().value_or("");
    }
    s.offer = screen->currentOffer();
    return s;
}

std::optional<std::string> PaymentWalkTest::judge(const Shown& shown) {
    const auto newCards = sim().requests(customerPath("transact"));
    const auto savedCards = sim().requests(customerPath("payment/card_index"));
    const auto page = webPage();
    const auto sent = std::to_string(newCards.size()) + " new-card and " +
                      std::to_string(savedCards.size()) + " saved-card payments, " +
                      (page ? "a page (" + page->urlString.value_or("html") + ")" : "no page");
    if (!shown.payEnabled) {
        if (!newCards.empty() || !savedCards.empty() || page)
            return "Pay was off, yet it sent " + sent;
        return judgePayOff(shown);
    }
    if (shown.tab != 0 || shown.cardView == kWalkOtherCards) {
        ++paidGateways_;
        if (!newCards.empty() || !savedCards.empty()) return "a gateway tile's Pay sent " + sent;
        return judgeGateway(shown);
    }
    if (shown.cardView == kWalkForm) {
        ++paidNewCards_;
        if (newCards.size() != 1 || !savedCards.empty()) return "the card form's Pay sent " + sent;
        return judgeCard(shown, newCards.front(), false);
    }
    if (shown.cardView == kWalkSavedCards) {
        ++paidSavedCards_;
        if (savedCards.size() != 1 || !newCards.empty()) return "the saved cards' Pay sent " + sent;
        return judgeCard(shown, savedCards.front(), true);
    }
    return "Pay was on over the card page's sub-view " + std::to_string(shown.cardView) +
           ", and sent " + sent;
}

std::optional<std::string> PaymentWalkTest::judgePayOff(const Shown& shown) {
    if (!shown.markedTiles.empty()) {
        return "Pay was off with the tile " + shown.markedTiles.front().name.value_or("") +
               " marked, at \"" + shown.payTitle + "\"";
    }
    if (shown.tab == 0 && shown.cardView != kWalkOtherCards) return std::nullopt;
    // Over a grid with nothing marked no gateway is chosen: no fee, and the session's amount.
    if (shown.amountsRow) {
        return "Pay was off over a grid with no tile marked, yet the amounts row was " +
               row(shown.amountsRow);
    }
    const std::string session = dataHandler().gwProcessResponse->amount.value_or("");
    if (shown.payAmount != session) {
        return "Pay was off over a grid with no tile marked, yet showed " + shown.payAmount +
               ", not the session's " + session;
    }
    return std::nullopt;
}

std::optional<std::string> PaymentWalkTest::judgeGateway(const Shown& shown) {
    const auto page = webPage();
    if (shown.markedTiles.size() != 1) {
        return "Pay was on with " + std::to_string(shown.markedTiles.size()) +
               " tiles marked, and " +
               (page ? "opened " + page->urlString.value_or("") : "nothing");
    }
    const Desc& tile = shown.markedTiles.front();
    const std::string name = tile.name.value_or("");
    if (!page) return "Pay opened no page for the marked tile " + name;
    if (page->urlString != tile.redirectGatewayURL) {
        return "Pay opened " + page->urlString.value_or("") + ", not the page of the marked tile " +
               name;
    }
    if (shown.payAmount != tile.payableAmt.value_or("")) {
        return "Pay showed " + shown.payAmount + " for the tile " + name + ", which charges " +
               tile.payableAmt.value_or("");
    }
    const std::pair<std::string, std::string> fees{tile.transAmt.value_or(""),
                                                   tile.charge.value_or("")};
    if (shown.amountsRow != fees) {
        return "the amounts row was " + row(shown.amountsRow) + " for the tile " + name +
               ", which charges " + row(fees);
    }
    return std::nullopt;
}

std::optional<std::string> PaymentWalkTest::judgeCard(const Shown& shown,
                                                      const gateway_sim::RecordedRequest& sent,
                                                      bool savedCard) {
    auto value = [&sent](const char* key) { return sent.value(key).value_or("<absent>"); };
    std::string type, bin, tenureShown;
    if (savedCard) {
        if (shown.openCvvBoxes != 1) {
            return "the saved cards' Pay was on with " + std::to_string(shown.openCvvBoxes) +
                   " cards' CVV boxes open";
        }
        const CardsNoData& card = *shown.savedCard;
        if (value("cardindex") != card.cardindex.value_or("")) {
            return "the card shown was " + card.cardNo.value_or("") + ", the card paid " +
                   value("cardindex");
        }
        if (value("card_cvv") != shown.savedCvv)
            return "the saved card's CVV sent is not the one shown";
        type = typeOfSavedCard(card.type.value_or(""));
        bin = card.cardNo.value_or("").substr(0, 6);
        tenureShown = shown.emiMessage;
    } else {
        if (value("card_no") != shown.cardNumber) {
            return "the form showed the card " + shown.cardNumber + ", the card paid " +
                   value("card_no");
        }
        if (value("card_cvv") != shown.cvv) return "the form's CVV sent is not the one shown";
        const std::string digits = digitsOf(shown.cardNumber);
        type = typeOfNumber(digits);
        bin = digits.substr(0, 6);
        tenureShown = shown.emiField;
    }
    const std::string card = savedCard ? "the saved card " + shown.savedCard->cardNo.value_or("")
                                       : "the card " + shown.cardNumber;

    // The offer the pay button showed is the one sent.
    const bool offerSent = value("is_offer") == "1";
    if (offerSent != static_cast<bool>(shown.offer)) {
        return card + " was paid " +
               (offerSent ? "with the offer " + value("offer_id") : "without an offer") +
               " while the payment screen " +
               (shown.offer ? "applied " + shown.offer->availDiscountId.value_or("")
                            : "applied none");
    }
    if (shown.offer && value("offer_id") != shown.offer->availDiscountId.value_or("")) {
        return card + " was paid with the offer " + value("offer_id") + ", the screen applied " +
               shown.offer->availDiscountId.value_or("");
    }

    // The EMI tenure shown is the one sent, with the EMI bank of the card's prefix.
    const auto tenure = leadingNumber(tenureShown);
    if (tenure) {
        std::string bank;
        for (const auto& b : sim().config().emiBanks) {
            if (bank.empty() && std::find(b.bins.begin(), b.bins.end(), bin) != b.bins.end()) {
                bank = b.bankId;
            }
        }
        if (value("is_emi") != "1" || value("emi_tenure") != *tenure ||
            value("emi_bank_id") != bank) {
            return card + " showed EMI \"" + tenureShown + "\" and sent is_emi " + value("is_emi") +
                   ", tenure " + value("emi_tenure") + ", bank " + value("emi_bank_id") +
                   " (the bank of " + bin + " is " + bank + ")";
        }
    } else if (value("is_emi") != "0") {
        return card + " showed no EMI and sent is_emi " + value("is_emi") + ", tenure " +
               value("emi_tenure");
    }

    // Without EMI, a saved card pays the offer its row shows.
    if (savedCard && !tenure && !shown.savedRowOffer.empty()) {
        const auto paid = offerSent ? offerWithId(value("offer_id")) : nullptr;
        if (!paid || paid->discountTitle != shown.savedRowOffer) {
            return card + "'s row showed the offer \"" + shown.savedRowOffer +
                   "\", the card was paid " +
                   (offerSent ? "with the offer " + value("offer_id") : "without an offer");
        }
        ++paidRowOffers_;
    }

    // What the gateway charges: the offer's amount, else the card gateway's (its fee included),
    // else the session's amount.
    const auto gateway = sessionGateway(type);
    std::string charged = dataHandler().gwProcessResponse->amount.value_or("");
    if (offerSent) {
        const auto offer = offerWithId(value("offer_id"));
        charged = offer ? offer->payableAmt.value_or("") : "<no offer " + value("offer_id") + ">";
    } else if (gateway) {
        charged = gateway->payableAmt.value_or("");
    }
    if (shown.payAmount != charged) {
        return "Pay showed " + shown.payAmount + " for " + card + ", which is charged " + charged;
    }
    std::optional<std::pair<std::string, std::string>> fees;
    if (gateway && gateway->transAmt && gateway->charge)
        fees = {std::string(*gateway->transAmt), std::string(*gateway->charge)};
    if (shown.amountsRow != fees) {
        return "the amounts row was " + row(shown.amountsRow) + " for " + card + " paid through " +
               (gateway ? gateway->name.value_or("") : "no gateway") + " (" + row(fees) + ")";
    }
    if (!webPage()) return "the gateway refused " + card + " with what was sent";
    return std::nullopt;
}

bool PaymentWalkTest::pay(WalkRandom& random, std::vector<std::string>& log) {
    if (!home() || !cardsPage()) {
        problem_ = "the payment screen is gone";
        return false;
    }
    if (!putKeyboardAwayForPay(log)) return false;
    if (!home() || !cardsPage()) {
        problem_ = "the payment screen went as the keyboard did";
        return false;
    }
    const Shown shown = look();
    log.push_back(std::string("Pay (") + (shown.payEnabled ? "on" : "off") + ", \"" +
                  shown.payTitle + "\")");
    ++pays_;
    if (!lookAtTheGateway()) return false;
    sim().clearRequests();
    seen_ = 0;
    (void)test_support::tap(home()->buttonPay());
    // While a page's request is unsettled Pay asks the gateway first: the customer waits for
    // its answer, which may end the checkout or say that the gateway has nothing yet.
    const bool asked = uiHandler().checkingResult();
    if (asked) {
        log.back() += " (the gateway asked first)";
        if (!passTime(45, [] { return !uiHandler().checkingResult(); })) return false;
        if (checkoutOver()) return true;
    }
    (void)waitFor([] { return test_support::isIdle(); });
    test_support::advance(kTransition);
    (void)waitFor([] { return test_support::isIdle(); });
    const bool kept = asked && !webPage() && sim().requests(customerPath("transact")).empty() &&
                      sim().requests(customerPath("payment/card_index")).empty();
    const auto verdict = kept ? std::nullopt : judge(shown);
    if (verdict) {
        problem_ = *verdict;
        return false;
    }
    if (!lookAtTheGateway()) return false;
    return onPage(random, log);
}

std::optional<std::string> PaymentWalkTest::walk(std::uint64_t seed, int steps,
                                                 std::vector<std::string>& log) {
    problem_.clear();
    WalkRandom random(seed);
    languageHandler().setLanguage(Language::English);
    // Some sessions mark a gateway of each grid for automatic choice.
    const bool automatic = random.chance(30);
    sim().configure([automatic](gateway_sim::SimulatorConfig& c) {
        for (auto& g : c.gateways) {
            g.autoSelect =
                automatic && (g.name == "nagad" || g.name == "bracbank" || g.name == "dbblnexus");
        }
    });
    if (automatic) log.push_back("a session that chooses nagad, bracbank and dbblnexus");
    // Some sessions' first offer pays on a page of its own.
    const bool offerPage = random.chance(50);
    sim().configure([offerPage](gateway_sim::SimulatorConfig& c) {
        c.offers[0].ownPaymentPage = offerPage;
    });
    if (offerPage) log.push_back("a session whose first offer has its own payment page");
    if (random.chance(50)) {
        log.push_back("starts as the customer logged in on this device");
        logInKnownCustomer(kWalkCustomer);
    } else {
        log.push_back("starts as a guest");
    }
    openPaymentScreen();
    if (!home() || !cardsPage()) return "the payment screen did not open";
    bool payWasOn = false;
    const bool trace = std::getenv("KESTROVA_WALK_TRACE") != nullptr;
    for (int i = 0; i < steps; ++i) {
        ++actions_;
        if (!home() || !cardsPage()) return "the payment screen is gone";
        // A customer who sees Pay light up often taps it next, and Pay on invites a tap.
        const bool payOn = home()->buttonPay()->isEnabled();
        const bool payNow = random.chance(payLikely_ || (payOn && !payWasOn) ? 50 : payOn ? 25 : 6);
        payLikely_ = false;
        payWasOn = payOn;
        const bool ok = payNow ? pay(random, log) : act(random, log);
        if (trace && home() && cardsPage() && !log.empty()) {
            log.back() += "   [tab " +
                          std::to_string(home()->segmentControl()->selectedSegmentIndex()) +
                          ", card page " + std::to_string(cardsPage()->getVisibleView()) +
                          (keyboardUp() ? ", keyboard up" : "") + ", Pay " +
                          (home()->buttonPay()->isEnabled() ? "on" : "off") + "]";
        }
        if (!ok) return problem_;
        if (checkoutOver()) {
            // The walk goes on with the next checkout, a guest's.
            ++checkoutsEnded_;
            log.push_back("the checkout ended; a new one starts");
            (void)passTime(5, [this] { return !hostDelegate->results.empty(); });
            endWalk();
            if (!endProblem_.empty()) return endProblem_;
            openPaymentScreen();
            if (!home() || !cardsPage()) return "the payment screen did not open again";
        }
    }
    return std::nullopt;
}

void PaymentWalkTest::endWalk() {
    endProblem_.clear();
    endBegan_ = kestrova::platform::RunLoop::main().now();
    closeWebPage();
    if (auto screen = home()) screen->closeButtonTapped(nullptr);
    test_support::advance(5);
    // After a gateway's page was opened the close asks the gateway first (for the asking's window
    // while a page's request is unsettled); its answer closes the screens.
    for (int i = 0; i < 60 && uiHandler().mainNavigationController; ++i) {
        (void)waitFor([] { return test_support::isIdle(); });
        test_support::advance(1);
    }
    letHeldRequestsGo();
    releaseAt_.reset();
    held_ = paid_ = false;
    inCheck_ = toldWhileHeld_ = false;
    checkBegan_.reset();
    toldAt_.reset();
    toldCheckBegan_.reset();
    hostDelegate->results.clear();
    QelLoader::shared()->hideLoader();
    releaseStartedMainObjectsForTesting();
    setCustomerSessionForTesting(std::nullopt);
    setUserPhoneForTesting(std::nullopt);
    sim().clearRequests();
    seen_ = 0;
}

TEST_F(PaymentWalkTest, WhatPayShowsIsWhatGoesToTheGateway) {
    const auto one = fromEnvironment("KESTROVA_WALK_SEED");
    const auto seeds = one ? 1 : fromEnvironment("KESTROVA_WALK_SEEDS").value_or(48);
    const int steps = static_cast<int>(fromEnvironment("KESTROVA_WALK_STEPS").value_or(100));
    const auto began = std::chrono::steady_clock::now();
    const std::uint64_t first = fromEnvironment("KESTROVA_WALK_FIRST_SEED").value_or(1);
    for (std::uint64_t n = 0; n < seeds; ++n) {
        const std::uint64_t seed = one ? *one : first + n;
        std::vector<std::string> log;
        if (const auto failure = walk(seed, steps, log)) {
            std::string taken;
            for (std::size_t i = 0; i < log.size(); ++i) {
                taken += "  " + std::to_string(i + 1) + ". " + log[i] + "\n";
            }
            ADD_FAILURE() << "seed " << seed << ": " << *failure
                          << "\nreplay it with KESTROVA_WALK_SEED=" << seed
                          << " KESTROVA_WALK_STEPS=" << steps << "; its steps:\n"
                          << taken;
        }
        endWalk();
        if (!endProblem_.empty()) {
            ADD_FAILURE() << "seed " << seed << " at its end: " << endProblem_
                          << "\nreplay it with KESTROVA_WALK_SEED=" << seed;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const int payOn = paidGateways_ + paidNewCards_ + paidSavedCards_;
    std::printf(
        "[ walk     ] %llu seeds, %d actions, %d Pay taps (%d on, %d off) in %.1f s; with Pay on: "
        "%d gateway tiles, %d new cards, %d saved cards (%d with their row's offer); %d offers "
        "chosen over a marked other-card tile; %d payment requests reached the gateway, %d pages "
        "closed with their request out, %d failed after a link, %d offers' own pages, %d "
        "sentences said no payment was made, %d checkouts ended, %d held requests let go after "
        "the window that told the host\n",
        static_cast<unsigned long long>(seeds), actions_, pays_, payOn, pays_ - payOn, seconds,
        paidGateways_, paidNewCards_, paidSavedCards_, paidRowOffers_, offersOverMarkedTile_,
        payRequests_, pagesClosedOut_, pagesFailed_, offerPages_, noPaymentSaid_,
        checkoutsEnded_, letGoAfterWindow_);
    RecordProperty("actions", actions_);
    RecordProperty("pay_taps", pays_);
}

// The gateway takes a page's Pay that it held while the customer closes the page, and its answer
// comes quickly or late (a busy machine): the closing page takes it either way, so the checkout
// ends, the host told once what the gateway holds. The walk's step waited for the gateway's record
// alone and moved its clock on: a late answer found the page gone, and one seed walked two ways.
TEST_F(PaymentWalkTest, APayTakenAsItsPageClosesEndsTheCheckoutHoweverLateTheAnswer) {
    for (const double late : {0.0, 0.5}) {
        SCOPED_TRACE("the answer " + std::to_string(late) + " s of the wall after the payment");
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 1));
        test_support::advance(1);
        ASSERT_TRUE(pickGateway(PaymentMethod::MobileBanking, 0));
        test_support::advance(0.5);
        ASSERT_TRUE(test_support::tap(home()->buttonPay()));
        ASSERT_TRUE(passTime(kTransition)) << problem_;
        auto page = webPage();
        ASSERT_TRUE(page);
        // The page's Pay waits at the gateway until the walk lets it act.
        gateway_sim::ScriptedReply fate;
        fate.appliesTo = [](const gateway_sim::RecordedRequest& r) {
            return r.value("action") == "pay";
        };
        fate.heldUntilCleared = true;
        fate.stallBeforeHandling = true;
        fate.answerLateSeconds = late;
        sim().script("/gw/apps/checkout.php", fate);
        releaseAt_ = kestrova::platform::RunLoop::main().now() + 60;
        ASSERT_TRUE(followLink("pay"));
        ASSERT_TRUE(passTime(0)) << problem_;
        ASSERT_TRUE(held_) << "the page's Pay did not reach the gateway";
        // Closed with its request out; the gateway acts in the middle of the page's close.
        ASSERT_TRUE(test_support::tap(page->butttonClose));
        page.reset();
        releaseAt_ = kestrova::platform::RunLoop::main().now() + kTransition / 2;
        ASSERT_TRUE(passTime(kTransition)) << problem_;
        EXPECT_TRUE(passTime(45, [this] { return !hostDelegate->results.empty(); })) << problem_;
        ASSERT_EQ(hostDelegate->results.size(), 1u) << "the checkout did not hear the gateway";
        EXPECT_EQ(hostDelegate->results.front()->status, "VALID");
        endWalk();
        EXPECT_EQ(endProblem_, "");
    }
}

}  // namespace kestrova::testing
