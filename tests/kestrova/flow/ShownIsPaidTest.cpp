// What the pay button, the amounts row and the marked tile show is what Pay sends: a saved card
// with a chosen offer, the way back from the other-card grid, and a logout from the saved-card
// list with a card chosen.

#include <gtest/gtest.h>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

class ShownIsPaidTest : public FlowTest {
protected:
    // The amounts row as the customer reads it; empty while it is hidden.
    std::string amountsRow() {
        if (home()->amountsStackView()->isHidden()) return "";
        return home()->amountLabel()->text().value_or("") + " | " +
               home()->additionalFeeLabel()->text().value_or("");
    }

    void chooseOffer(std::size_t index) {
        ASSERT_TRUE(test_support::tap(home()->btnOffer())) << test_support::dumpViewTree();
        test_support::advance(kTransition);
        auto offers = std::dynamic_pointer_cast<OffersViewController>(
            navigation()->presentedViewController());
        ASSERT_TRUE(offers);
        ASSERT_TRUE(test_support::tapRow(
            offers->offerTableView(),
            kestrova::platform::IndexPath::forRow(static_cast<int>(index), 0)));
        test_support::advance(kTransition);
        test_support::advance(1);  // the offer reaches the payment screen and the card page
    }

    // Taps the saved card of `row`, answers the EMI question with its tenure `tenure` (none: "No
    // EMI") and types the CVV.
    void chooseSavedCard(int row, std::optional<int> tenure, const std::string& cvv) {
        auto table = cardsPage()->tableViewSavedCard();
        ASSERT_TRUE(test_support::tapRow(table, kestrova::platform::IndexPath::forRow(row, 0)))
            << test_support::dumpViewTree();
        test_support::advance(0.5);
        if (auto sheet = test_support::presentedAlert()) {
            if (tenure) {
                sheet->tapAction(sheet->actions().at(static_cast<std::size_t>(*tenure)));
            } else {
                ASSERT_TRUE(test_support::tapAlertAction("No EMI"));
            }
            test_support::advance(kTransition);
        }
        auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(
            table->cellForRow(kestrova::platform::IndexPath::forRow(row, 0)));
        ASSERT_TRUE(cell);
        (void)test_support::typeText(cell->tfCVV, cvv);
        test_support::advance(1);
    }

    // Swipes to the end of the saved cards and taps "Pay Using Another Card".
    void tapPayUsingAnotherCard() {
        auto table = cardsPage()->tableViewSavedCard();
        table->userScroll(table->maximumContentOffset());
        home()->view()->layoutIfNeeded();
        const int last = table->numberOfRows(0) - 1;
        auto row = std::dynamic_pointer_cast<AnotherCardCustomCell>(
            table->cellForRow(kestrova::platform::IndexPath::forRow(last, 0)));
        ASSERT_TRUE(row);
        ASSERT_TRUE(test_support::tap(row->btnCell)) << test_support::dumpViewTree();
        test_support::advance(1);
        ASSERT_EQ(cardsPage()->getVisibleView(), 2);
    }

    // The gateway named `name` charges `fee` in the sessions opened from now on.
    void setFee(const std::string& name, const std::string& fee) {
        sim().configure([name, fee](gateway_sim::SimulatorConfig& config) {
            for (auto& g : config.gateways) {
                if (g.name == name) g.charge = fee;
            }
        });
    }

    // The form's VISA with its gateway's fee of 20.00 on Pay and the amounts row, and Pay off
    // (`why`: its CVV went); typed again, the CVV lets Pay send the card once.
    void payTheTypedVisaAgain(const char* why) {
        EXPECT_EQ(payTitle(), " PAY 1520.00");
        EXPECT_EQ(amountsRow(), "Amount: 1500.00 BDT | Additional Fees: 20.00 BDT");
        EXPECT_FALSE(home()->buttonPay()->isEnabled()) << why;
        ASSERT_TRUE(test_support::typeText(cardsPage()->tfCVV(), "123"));
        ASSERT_TRUE(putKeyboardAway());
        tapPayAndWait("transact");
        EXPECT_EQ(sim().requests(customerPath("transact")).size(), 1u);
    }

    // Taps the enabled pay button and waits for the card reply's page.
    void tapPayAndWait(const std::string& operation) {
        ASSERT_TRUE(home()->buttonPay()->isEnabled()) << payTitle();
        ASSERT_TRUE(test_support::tap(home()->buttonPay())) << test_support::dumpViewTree();
        ASSERT_TRUE(waitFor([&] { return !sim().requests(customerPath(operation)).empty(); }));
        ASSERT_TRUE(waitFor([&] { return test_support::isIdle(); }));
    }

    // The gateway of the session's list with this name.
    static Desc gatewayNamed(const std::string& name) {
        for (const Desc& entry : *dataHandler().gwProcessResponse->desc) {
            if (entry.name == name) return entry;
        }
        ADD_FAILURE() << "no gateway " << name;
        return {};
    }
};

// A saved card takes the offer its row shows, the first offer its leading digits fit, as a typed
// card does: Pay shows the offer's amount and the payment carries it, whether or not an offer was
// chosen on the offers screen first. A card whose row shows none withdraws a chosen offer and pays
// its gateway's amount.
TEST_F(ShownIsPaidTest, ASavedCardPaysTheOfferItsRowShows) {
    sim().configure([](gateway_sim::SimulatorConfig& c) {
        c.customers.front().cards.push_back({.cardIndex = "4",
                                             .cardNo = "401288XXXXXX1881",
                                             .bankName = "Kestrova Test Bank",
                                             .type = "VISA"});
    });
    struct Case {
        const char* what;
        std::optional<std::size_t> chosenOffer;
        int row;
        std::string gateway;
        std::string rowOffer, title, isOffer, offerId;
    };
    const Case cases[] = {
        {"VISA 411111, no offer chosen", std::nullopt, 0, "visacard", "10% off with City Bank VISA",
         " PAY 1350.00", "1", "101"},
        {"MASTERCARD 555555, no offer chosen", std::nullopt, 1, "mastercard",
         "5% off with Mastercard", " PAY 1425.00", "1", "102"},
        {"VISA 411111, its offer chosen", 0, 0, "visacard", "10% off with City Bank VISA",
         " PAY 1350.00", "1", "101"},
        {"MASTERCARD 555555, the VISA offer chosen", 0, 1, "mastercard", "5% off with Mastercard",
         " PAY 1425.00", "1", "102"},
        {"VISA 401288, no offer of its own, the VISA offer chosen", 0, 2, "visacard", "",
         " PAY 1500.00", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().clearRequests();
        logInKnownCustomer("01711000000");
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        ASSERT_EQ(cardsPage()->getVisibleView(), 6);
        if (c.chosenOffer) chooseOffer(*c.chosenOffer);

        auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(
            cardsPage()->tableViewSavedCard()->cellForRow(
                kestrova::platform::IndexPath::forRow(c.row, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->hasOffer ? cell->llOfferText->text().value_or("") : "", c.rowOffer);
        chooseSavedCard(c.row, std::nullopt, "919");
        EXPECT_EQ(payTitle(), c.title);
        EXPECT_EQ(home()->currentOffer() ? home()->currentOffer()->discountTitle.value_or("") : "",
                  c.rowOffer);
        const Desc gateway = gatewayNamed(c.gateway);
        EXPECT_EQ(home()->selectedGateway->name, gateway.name);
        EXPECT_EQ(amountsRow(), "Amount: " + std::string(*gateway.transAmt) +
                                    " BDT | Additional Fees: " + std::string(*gateway.charge) +
                                    " BDT");

        tapPayAndWait("payment/card_index");
        const auto sent = sim().requests(customerPath("payment/card_index"));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value("is_offer"), c.isOffer);
        if (c.isOffer == "1") {
            EXPECT_EQ(sent[0].value("offer_id"), c.offerId);
        }
        EXPECT_TRUE(webPage()) << "the gateway took the card and its offer";

        closeThePayment();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        setCustomerSessionForTesting(std::nullopt);
        setUserPhoneForTesting(std::nullopt);
    }
}

// A tenure chosen for a saved card withdraws the offer as it does for a typed card; an offer
// chosen while a saved card is chosen starts the card's choice afresh, as it empties the form.
TEST_F(ShownIsPaidTest, AnEmiTenureOrANewOfferTakesTheSavedCardsOfferChoiceBack) {
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    chooseOffer(0);
    chooseSavedCard(0, 0, "919");  // 3 months
    EXPECT_FALSE(home()->currentOffer()) << "an EMI payment takes no offer";
    EXPECT_EQ(payTitle(), " PAY " + gatewayNamed("visacard").payableAmt.value_or(""));
    tapPayAndWait("payment/card_index");
    const auto sent = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("is_emi"), "1");
    EXPECT_EQ(sent[0].value("emi_tenure"), "3");
    EXPECT_EQ(sent[0].value("is_offer"), "0");
    ASSERT_TRUE(webPage());
    ASSERT_TRUE(test_support::tap(webPage()->butttonClose));
    test_support::advance(kTransition);

    chooseSavedCard(1, std::nullopt, "919");
    ASSERT_TRUE(home()->buttonPay()->isEnabled());
    chooseOffer(1);  // "5% off with Mastercard"
    EXPECT_FALSE(home()->buttonPay()->isEnabled()) << "the card is to be chosen again";
    EXPECT_FALSE(cardsPage()->savedCardSelection()->card);
    chooseSavedCard(1, std::nullopt, "919");
    EXPECT_EQ(payTitle(), " PAY 1425.00");
    sim().clearRequests();
    tapPayAndWait("payment/card_index");
    const auto again = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].value("is_offer"), "1");
    EXPECT_EQ(again[0].value("offer_id"), "102");
}

// An offer with its own page removes the offer a saved card's choice applied: the choice goes
// with it (its row still shows the offer), and choosing the card again pays the offer again.
TEST_F(ShownIsPaidTest, AnOfferWithItsOwnPageTakesTheSavedCardsOfferChoiceBack) {
    const std::string page = sim().baseURL(gateway_sim::Host::LivePayment) + "/gw/apps/info.php";
    sim().configure([&](gateway_sim::SimulatorConfig& c) { c.offers[0].redirectGatewayPath = page; });
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    chooseSavedCard(1, std::nullopt, "919");  // its row's "5% off with Mastercard"
    ASSERT_EQ(payTitle(), " PAY 1425.00");
    chooseOffer(0);
    ASSERT_TRUE(webPage());
    ASSERT_TRUE(test_support::tap(webPage()->butttonClose));
    test_support::advance(kTransition);
    EXPECT_FALSE(home()->currentOffer());
    EXPECT_FALSE(cardsPage()->savedCardSelection()->card) << "the card is to be chosen again";
    EXPECT_FALSE(home()->buttonPay()->isEnabled());

    chooseSavedCard(1, std::nullopt, "919");
    EXPECT_EQ(payTitle(), " PAY 1425.00");
    sim().clearRequests();
    tapPayAndWait("payment/card_index");
    const auto sent = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("is_offer"), "1");
    EXPECT_EQ(sent[0].value("offer_id"), "102");
}

// Back from the other-card grid to the card form, the pay button, the amounts row and the marked
// tile show the typed card again, not the grid's gateway.
TEST_F(ShownIsPaidTest, BackFromTheOtherCardGridThePayButtonShowsTheTypedCard) {
    struct Case {
        const char* what;
        std::string digits;
        std::string title, isOffer;
    };
    const Case cases[] = {
        {"a card without an offer", "4012888888881881", " PAY 1500.00", "0"},
        {"a card with the first offer", "4111111111111111", " PAY 1350.00", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFee("qcash", "25.00");
        sim().clearRequests();
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        auto cards = cardsPage();
        ASSERT_TRUE(typeCard({.digits = c.digits}));
        test_support::advance(1);
        ASSERT_EQ(payTitle(), c.title);
        ASSERT_TRUE(test_support::tap(cards->otherCardsBtn())) << test_support::dumpViewTree();
        ASSERT_TRUE(pickGateway(PaymentMethod::OtherCards, 0));  // qcash
        ASSERT_EQ(payTitle(), " PAY 1525.00");
        ASSERT_TRUE(test_support::tap(cards->otherCardView()->butttonBack()));
        // The grid took the form's CVV: it is typed again.
        ASSERT_TRUE(test_support::typeText(cards->tfCVV(), "123"));
        ASSERT_TRUE(putKeyboardAway());
        test_support::advance(1);

        const Desc visa = gatewayNamed("visacard");
        EXPECT_EQ(payTitle(), c.title);
        EXPECT_EQ(amountsRow(), "Amount: " + std::string(*visa.transAmt) +
                                    " BDT | Additional Fees: " + std::string(*visa.charge) +
                                    " BDT");
        ASSERT_TRUE(home()->selectedGateway);
        EXPECT_EQ(home()->selectedGateway->name, "visacard");
        EXPECT_FALSE(gridSelection(PaymentMethod::OtherCards)) << "no tile stays marked";

        tapPayAndWait("transact");
        const auto sent = sim().requests(customerPath("transact"));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value("is_offer"), c.isOffer);

        closeThePayment();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

// An offer chosen while a tile of the other-card grid is marked empties the card form as ever, and
// takes the tile's mark and its gateway's amounts with it: nothing marked, Pay off on the
// session's amount, no fee. A tile tapped again is paid at its own amount.
TEST_F(ShownIsPaidTest, AnOfferChosenOverTheOtherCardGridLeavesNoTileMarked) {
    setFee("qcash", "25.00");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    auto cards = cardsPage();
    ASSERT_TRUE(test_support::tap(cards->otherCardsBtn())) << test_support::dumpViewTree();
    ASSERT_TRUE(pickGateway(PaymentMethod::OtherCards, 0));  // qcash
    ASSERT_EQ(payTitle(), " PAY 1525.00");

    chooseOffer(1);
    auto grid = cards->otherCardView()->otherCardOptionsCollectionView();
    auto qcash = std::dynamic_pointer_cast<GatewayOptionCell>(
        grid->cellForItem(kestrova::platform::IndexPath::forItem(0, 0)));
    ASSERT_TRUE(qcash);
    EXPECT_FALSE(qcash->isCellSelected().value_or(false)) << "no tile stays marked";
    EXPECT_FALSE(gridSelection(PaymentMethod::OtherCards));
    EXPECT_FALSE(home()->selectedGateway);
    EXPECT_EQ(payTitle(), " PAY 1500.00");
    EXPECT_EQ(amountsRow(), "");
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
    (void)test_support::tap(home()->buttonPay());
    test_support::advance(kTransition);
    EXPECT_FALSE(webPage()) << "Pay off sends nothing";

    ASSERT_TRUE(pickGateway(PaymentMethod::OtherCards, 0));
    EXPECT_TRUE(home()->buttonPay()->isEnabled());
    EXPECT_EQ(payTitle(), " PAY 1525.00");
    EXPECT_EQ(amountsRow(), "Amount: 1500.00 BDT | Additional Fees: 25.00 BDT");
}

// Over the other-card grid, opened from a typed card, nothing of that card stays on Pay or the
// amounts row: no tile is marked yet, so Pay is off on the session's amount, with no fee.
TEST_F(ShownIsPaidTest, TheOtherCardGridOpenedFromATypedCardShowsNoneOfItsAmounts) {
    setFee("amexcard", "30.00");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    ASSERT_TRUE(typeCard({.digits = "378282246310005", .cvv = "1234"}));
    test_support::advance(1);
    ASSERT_EQ(payTitle(), " PAY 1530.00");
    ASSERT_TRUE(test_support::tap(cardsPage()->otherCardsBtn())) << test_support::dumpViewTree();
    test_support::advance(1);
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
    EXPECT_FALSE(home()->selectedGateway);
    EXPECT_EQ(payTitle(), " PAY 1500.00");
    EXPECT_EQ(amountsRow(), "");
}

// Back on the card form from the saved cards, Pay shows the card still typed on the form: its
// gateway's amount and fee, which is what it pays.
TEST_F(ShownIsPaidTest, BackOnTheFormFromTheSavedCardsPayShowsTheTypedCard) {
    setFee("visacard", "20.00");
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    tapPayUsingAnotherCard();
    ASSERT_TRUE(typeCard({.digits = "4012888888881881"}));
    test_support::advance(1);
    ASSERT_EQ(payTitle(), " PAY 1520.00");
    ASSERT_TRUE(test_support::tap(cardsPage()->myCradsBtn())) << test_support::dumpViewTree();
    test_support::advance(1);
    ASSERT_EQ(cardsPage()->getVisibleView(), 6);

    tapPayUsingAnotherCard();
    payTheTypedVisaAgain("the list took the form's CVV");
}

// A guest who chose an offer on the login page and then turns to a grid's tab sees the session's
// amount there: an offer is for cards, and a gateway of a grid is paid at its own amount.
TEST_F(ShownIsPaidTest, OnAGridsTabAGuestsOfferLeavesPay) {
    for (int tab : {1, 2}) {
        SCOPED_TRACE(tab);
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        ASSERT_EQ(cardsPage()->getVisibleView(), 1) << "the login page";
        chooseOffer(0);
        ASSERT_EQ(payTitle(), " PAY 1350.00");
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), tab));
        test_support::advance(1);
        EXPECT_EQ(payTitle(), " PAY 1500.00");
        EXPECT_FALSE(home()->buttonPay()->isEnabled());
        ASSERT_TRUE(pickGateway(
            tab == 1 ? PaymentMethod::MobileBanking : PaymentMethod::InternetBanking, 0));
        const Desc tile = *gridSelection(tab == 1 ? PaymentMethod::MobileBanking
                                                  : PaymentMethod::InternetBanking);
        EXPECT_EQ(payTitle(), " PAY " + std::string(*tile.payableAmt));

        closeThePayment();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

// A logout while a saved card is chosen leaves the card form with the pay button off and the
// session's amount, not the card's gateway.
TEST_F(ShownIsPaidTest, ALogoutWithASavedCardChosenTurnsThePayButtonOff) {
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    chooseSavedCard(0, std::nullopt, "919");
    ASSERT_TRUE(home()->buttonPay()->isEnabled());
    ASSERT_FALSE(amountsRow().empty());

    ASSERT_TRUE(test_support::tap(home()->logoutBtn())) << test_support::dumpViewTree();
    ASSERT_TRUE(waitFor([&] { return cardsPage()->getVisibleView() == 2; }));
    test_support::advance(1);
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
    EXPECT_EQ(payTitle(), " PAY 1500.00");
    EXPECT_EQ(amountsRow(), "");
    EXPECT_FALSE(home()->selectedGateway);
}

// Back on the card tab, the card still typed on the form is what Pay shows: its gateway's fee
// and amounts, not the session's bare amount.
TEST_F(ShownIsPaidTest, BackOnTheCardTabThePayButtonShowsTheTypedCardAgain) {
    setFee("visacard", "20.00");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    ASSERT_TRUE(typeCard({.digits = "4012888888881881"}));
    test_support::advance(1);
    ASSERT_EQ(payTitle(), " PAY 1520.00");
    for (int tab : {1, 2, 0}) {
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), tab));
        test_support::advance(1);
    }
    payTheTypedVisaAgain("leaving the card took its CVV");
}

// After a logout the card form is what the card page pays with: leaving it for another tab takes
// its CVV, as it does before any login. A logout from another tab still clears that tab's choice
// (here the automatic one) when the payment screen comes back to the cards.
TEST_F(ShownIsPaidTest, AfterALogoutLeavingTheCardFormTakesItsCvv) {
    // 0: the saved cards, 1: the mobile-banking tab, 7: the other-card grid.
    for (int logoutFrom : {0, 1, 7}) {
        SCOPED_TRACE(logoutFrom);
        sim().configure([](gateway_sim::SimulatorConfig& config) {
            for (auto& g : config.gateways) g.autoSelect = g.name == "nagad";
        });
        logInKnownCustomer("01711000000");
        ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
        if (logoutFrom == 1) {
            ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 1));
            test_support::advance(1);
            ASSERT_TRUE(gridSelection(PaymentMethod::MobileBanking))
                << "nagad, chosen for the customer";
        }
        if (logoutFrom == 7) {
            tapPayUsingAnotherCard();
            ASSERT_TRUE(test_support::tap(cardsPage()->otherCardsBtn()));
            test_support::advance(1);
        }
        ASSERT_TRUE(test_support::tap(home()->logoutBtn())) << test_support::dumpViewTree();
        ASSERT_TRUE(waitFor([&] { return cardsPage()->getVisibleView() == 2; }));
        test_support::advance(1);
        EXPECT_FALSE(gridSelection(PaymentMethod::MobileBanking));
        EXPECT_FALSE(home()->buttonPay()->isEnabled());

        ASSERT_TRUE(typeCard({.digits = "4012888888881881"}));
        ASSERT_TRUE(home()->buttonPay()->isEnabled());
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 2));
        test_support::advance(1);
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 0));
        test_support::advance(1);
        EXPECT_EQ(cardsPage()->tfCVV()->text(), "");
        EXPECT_FALSE(home()->buttonPay()->isEnabled());

        closeThePayment();
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
        setCustomerSessionForTesting(std::nullopt);
        setUserPhoneForTesting(std::nullopt);
    }
}

// Saved cards opened by a login are left like those opened with "My Cards": a tab change takes
// the chosen card back, so the card page never comes back with a card chosen and no gateway.
TEST_F(ShownIsPaidTest, AfterALoginLeavingTheSavedCardsTakesTheChosenCardBack) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.customerMobile = "01711000000"; });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto cards = cardsPage();
    ASSERT_EQ(cards->getVisibleView(), 1);
    // A look at another tab first: the card page then counts as the card form's.
    for (int tab : {1, 0}) {
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), tab));
        test_support::advance(1);
    }
    ASSERT_TRUE(test_support::tap(cards->confirmBtn()));
    ASSERT_TRUE(waitFor([&] { return cards->getVisibleView() == 3; }));
    test_support::advance(kTransition);
    const auto code = sim().lastOneTimePassword("01711000000");
    ASSERT_TRUE(code);
    auto first = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
        cards->qelOTPVIEW()->viewWithTag(1));
    ASSERT_TRUE(first && test_support::focus(first));
    for (char digit : *code) {
        auto* box = dynamic_cast<kestrova::platform::UITextField*>(
            kestrova::platform::UIResponder::currentFirstResponder());
        ASSERT_TRUE(box);
        box->insertText(std::string(1, digit));
    }
    ASSERT_TRUE(waitFor([&] { return cards->getVisibleView() == 6; }));
    test_support::advance(1);

    chooseSavedCard(1, std::nullopt, "919");
    ASSERT_TRUE(home()->buttonPay()->isEnabled());
    for (int tab : {1, 0}) {
        ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), tab));
        test_support::advance(1);
    }
    EXPECT_FALSE(cards->savedCardSelection()->card) << "the card is to be chosen again";
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
    auto row = std::dynamic_pointer_cast<CardListTableViewCell>(
        cards->tableViewSavedCard()->cellForRow(kestrova::platform::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->cvvView->isHidden());
}

}  // namespace
}  // namespace kestrova::testing
