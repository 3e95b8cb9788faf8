// Offers, logout and customer care on the payment screen, against the simulator.

#include <gtest/gtest.h>

#include "kestrova/core/K.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

// Drives the payment screen against the simulator to check what offers, customer care and logout
// do to it. The fixture listens for both offer notifications and records each name in posted, with
// the card number field as it stood at that moment, so a test can check the order of events as
// well as the end state. Offers are picked through the presented list, whose result reaches the
// payment screen only after the list has closed. Taps and replies take effect over time, so
// advance or waitFor must run between an action and most of its expectations. A test that opens a
// second payment closes the first and releases its main objects before going on.
class HomeOffersTest : public FlowTest {
protected:
    // The base fixture is set up first. Both observers capture this and write into posted and
    // numberWhenPosted, so they may only run while the fixture is alive.
    void SetUp() override {
        FlowTest::SetUp();
        for (const auto& name : {K::NotificationKey::offerSelected, K::NotificationKey::offerDeselected}) {
            observations_.push_back(
                kestrova::platform::NotificationCenter::defaultCenter().addObserver(
                    name, [this](const kestrova::platform::Notification& n) {
                        posted.push_back(n.name);
                        // The card form as it was when the notification came.
                        if (cardsPage())
                            numberWhenPosted = cardsPage()->tfEnterCardNumber()->text();
                    }));
        }
    }


    // Owns the presented list screen through a shared_ptr, so offers() can still be read after the
    // list has closed, as the first test does when it compares the applied offer with row 0.
    struct OffersList {
        std::shared_ptr<OffersViewController> screen;
        std::vector<std::shared_ptr<DiscountList>> offers() const { return screen->offers(); }
        // Taps the row in section 0 and returns whether the tap reached it, so a covered or
        // missing row fails at the pick and not in some later expectation.
        bool pick(std::size_t index) const {
            return test_support::tapRow(
                screen->offerTableView(),
                kestrova::platform::IndexPath::forRow(static_cast<int>(index), 0))
                .reachedTarget;
        }
    };
    // Uses EXPECT because the helper returns a value, and gtest's ASSERT macros compile only in
    // functions returning void. The transition has to pass before the presented screen is looked
    // up.
    OffersList openOffers() {
        EXPECT_TRUE(test_support::tap(home()->btnOffer()));
        test_support::advance(kTransition);
        auto screen = std::dynamic_pointer_cast<OffersViewController>(navigation()->presentedViewController());
        EXPECT_TRUE(screen);
        return {screen};
    }

    // Looks only at the direct subviews of the key window and wants the exact text. An empty text
    // therefore asks for a label that is there and empty, not for the absence of a toast.
    static bool toastShown(const std::string& text) {
        for (const auto& view :
             kestrova::platform::UIApplication::shared().keyWindow()->subviews()) {
            auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
            if (label && label->text() == text) return true;
        }
        return false;
    }

    std::vector<std::string> posted;
    // Stays without a value until a notification comes while a card page exists. Comparing it with
    // an empty string thus proves both that the notification came and that the field was already
    // cleared.
    std::optional<std::string> numberWhenPosted;
    std::vector<std::shared_ptr<kestrova::platform::NotificationObserverToken>> observations_;
};

TEST_F(HomeOffersTest, AnOfferPickedOnTheListIsAppliedOnTheCardPage) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
    // A card number that has no offer of its own.
    ASSERT_TRUE(test_support::typeText(cardsPage()->tfEnterCardNumber(), "4012888888881881"));
    // The customer leaves the card page first, so that the return to segment 0 and offset 0 at the
    // end is a change the test can see.
    ASSERT_TRUE(test_support::tapSegment(home()->segmentControl(), 1));
    test_support::advance(1);
    ASSERT_TRUE(posted.empty());

    auto offers = openOffers();
    ASSERT_EQ(offers.offers().size(), 2u);
    ASSERT_TRUE(offers.pick(0));
    test_support::advance(kTransition);  // the list closes, then the offer comes back
    // Compares pointers: the payment screen holds the very object the list showed in row 0, not an
    // equal one.
    EXPECT_EQ(home()->currentOffer(), offers.offers()[0]);
    test_support::advance(1);
    EXPECT_EQ(posted, (std::vector<std::string>{"OfferSelected"}));
    EXPECT_EQ(numberWhenPosted, "") << "the form was cleared before the notification";
    EXPECT_EQ(cardsPage()->tfEnterCardNumber()->text(), "");
    EXPECT_FALSE(cardsPage()->cardValid);
    EXPECT_EQ(cardsPage()->isOffer, "1") << "the card page took the offer";
    EXPECT_EQ(payTitle(), " PAY 1350.00") << "the card page's amount with the offer";
    EXPECT_EQ(home()->pagerScroll()->contentOffset().x, 0);
    EXPECT_EQ(home()->segmentControl()->selectedSegmentIndex(), 0);

    // Another offer replaces it.
    posted.clear();
    // The second offer is counted from the full price: 1425.00 is 75.00 off 1500.00, not a further
    // cut from 1350.00. Replacing an offer posts OfferSelected once, with no OfferDeselected
    // before it.
    ASSERT_TRUE(openOffers().pick(1));
    test_support::advance(1);
    EXPECT_EQ(posted, (std::vector<std::string>{"OfferSelected"}));
    EXPECT_EQ(payTitle(), " PAY 1425.00");
}

TEST_F(HomeOffersTest, AnOfferWithItsOwnPageOpensItAndRemovesTheAppliedOne) {
    const std::string page = sim().baseURL(gateway_sim::Host::LivePayment) + "/gw/apps/info.php";
    // The two offers take different paths: the first has a page to open, the second a path of
    // three blanks, which must count as no page.
    sim().configure([&](gateway_sim::SimulatorConfig& c) {
        c.offers[0].redirectGatewayPath = page;
        c.offers[1].redirectGatewayPath = "   ";  // blanks only: applied in place
    });
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());

    // No offer applied: the page opens, nothing else changes.
    ASSERT_TRUE(openOffers().pick(0));
    test_support::advance(1);
    ASSERT_TRUE(webPage());
    EXPECT_EQ(webPage()->urlString, page);
    EXPECT_EQ(webPage()->delegate.lock(), home()) << "its result page ends the payment";
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(payTitle(), " PAY 1500.00");
    // The page is closed again so that the offers button can be tapped for the second half.
    ASSERT_TRUE(test_support::tap(webPage()->butttonClose));
    test_support::advance(1);

    // The blank-page offer is applied; the page offer then removes it.
    ASSERT_TRUE(openOffers().pick(1));
    test_support::advance(1);
    EXPECT_EQ(payTitle(), " PAY 1425.00");
    posted.clear();
    // The same pick that posted nothing earlier now posts OfferDeselected, because an offer is
    // applied this time. The title goes from 1425.00 back to the full 1500.00.
    ASSERT_TRUE(openOffers().pick(0));
    test_support::advance(1);
    EXPECT_TRUE(webPage());
    EXPECT_FALSE(home()->currentOffer());
    EXPECT_EQ(posted, (std::vector<std::string>{"OfferDeselected"}));
    EXPECT_EQ(payTitle(), " PAY 1500.00");
}

TEST_F(HomeOffersTest, CustomerCareOpensTheSupportScreen) {
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    ASSERT_TRUE(test_support::tap(home()->btnCustomerCare()));
    test_support::advance(kTransition);
    auto support = navigation()->presentedViewController();
    ASSERT_TRUE(support);
    // The screen is recognised by its runtime type name, which spares the test a dependency on its
    // class.
    EXPECT_NE(kestrova::platform::readableTypeName(typeid(*support)).find("Support"),
              std::string::npos);
    support->dismiss(true);
    test_support::advance(kTransition);
    EXPECT_FALSE(navigation()->presentedViewController());
}

TEST_F(HomeOffersTest, ALogoutThatSucceedsForgetsTheCustomerAndReturnsToTheCardPage) {
    // The login comes before the opening, so the screen loads with a known customer and has a
    // block to hide.
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    ASSERT_TRUE(dataHandler().existingUser());
    auto screen = home();
    ASSERT_TRUE(screen->userStack->superview());
    // Starting from tab 1 makes the jump back to the cards visible.
    ASSERT_TRUE(test_support::tapSegment(screen->segmentControl(), 1));
    test_support::advance(1);

    ASSERT_TRUE(test_support::tap(screen->logoutBtn())) << test_support::dumpViewTree();
    ASSERT_TRUE(waitFor([] { return toastShown("You have been logged out"); }));
    auto sent = sim().requests(customerPath("logoff"));
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole list of keys in order, so an added, missing or moved field fails here.
    EXPECT_EQ(sent[0].keys(), (std::vector<std::string>{"reg_id", "enc_key", "cus_session", "need_json", "lang"}));
    EXPECT_TRUE(screen->userStack->isHidden());
    EXPECT_EQ(screen->segmentControl()->selectedSegmentIndex(), 0) << "at once";
    test_support::advance(1);
    // The segment has already changed, while the pager's offset is checked only after time has
    // passed for its scroll.
    EXPECT_EQ(screen->pagerScroll()->contentOffset().x, 0);
    EXPECT_FALSE(dataHandler().customerSession());
    EXPECT_FALSE(dataHandler().userPhone());
    EXPECT_FALSE(dataHandler().existingUser());
    // The card page left the saved cards for the card form of a guest.
    auto cards = cardsPage();
    EXPECT_EQ(cards->getVisibleView(), 2);
    // The saved-card table must be out of the view tree, not just hidden, with the card form in
    // its place inside the scroll view.
    EXPECT_FALSE(cards->tableViewSavedCard()->superview());
    EXPECT_EQ(cards->scrollView()->superview(), cards->view());
    EXPECT_EQ(cards->unSavedCardView()->superview(), cards->scrollView());
    EXPECT_EQ(screen->paymentMethod, PaymentMethod::CardPayment);
    EXPECT_EQ(screen->merchantLogoView()->frame().minY(), K::UI::statusBarHeight() + 35)
        << "the card page asked for the plain header";
    // A new login in the same screen brings the customer's block back.
    screen->layoutHeader(true);
    EXPECT_FALSE(screen->userStack->isHidden());
}

TEST_F(HomeOffersTest, ALogoutFromTheOtherCardsGridTakesItsChoiceWithIt) {
    // A tile the customer picked, and the grid's automatic choice.
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        sim().configure([automatic](gateway_sim::SimulatorConfig& c) {
            // Writes the flag on every gateway in both passes, so nothing marked in one pass stays
            // marked in the next.
            for (auto& g : c.gateways) g.autoSelect = automatic && g.name == "qcash";
        });
        ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
        auto screen = home();
        auto cards = cardsPage();
        ASSERT_TRUE(test_support::tap(cards->otherCardsBtn())) << test_support::dumpViewTree();
        if (automatic) {
            // The grid laid out, the pager settles on the page shown.
            kestrova::platform::UIApplication::shared().keyWindow()->layoutIfNeeded();
            // Called directly with the pager still on page 0: a settle without a page change is
            // enough to bring the grid's automatic choice.
            screen->pageChanged(*screen->pagerScroll());
            ASSERT_TRUE(dataHandler().hasAnAutoSelection);
        } else {
            ASSERT_TRUE(pickGateway(PaymentMethod::OtherCards, 0));
        }
        ASSERT_TRUE(gridSelection(PaymentMethod::OtherCards));
        ASSERT_TRUE(screen->selectedGateway);
        ASSERT_TRUE(screen->buttonPay()->isEnabled());

        ASSERT_TRUE(test_support::tap(screen->logoutBtn()));
        ASSERT_TRUE(waitFor([] { return toastShown("You have been logged out"); }));
        test_support::advance(1);
        EXPECT_EQ(cards->getVisibleView(), 2);
        EXPECT_FALSE(gridSelection(PaymentMethod::OtherCards));
        EXPECT_FALSE(screen->selectedGateway);
        EXPECT_TRUE(screen->amountsStackView()->isHidden());
        EXPECT_FALSE(screen->buttonPay()->isEnabled()) << "the card form is empty";
        EXPECT_EQ(payTitle(), " PAY 1500.00");
        // A pending automatic choice keeps the pay button on even when a page asks for it to be
        // off, so the flag must be gone for the button to be disabled.
        EXPECT_FALSE(dataHandler().hasAnAutoSelection);
        screen->closeButtonTapped(nullptr);
        test_support::advance(5);
        releaseStartedMainObjectsForTesting();
    }
}

TEST_F(HomeOffersTest, ALogoutThatIsNotExactlySuccessOnlyShowsItsMessage) {
    logInKnownCustomer("01711000000");
    ASSERT_NO_FATAL_FAILURE(openPaymentScreen());
    auto screen = home();
    struct Case {
        gateway_sim::ScriptedReply reply;
        std::string toast;
    };
    // The comparison is case-sensitive: "success" in lower case keeps the customer and shows the
    // server's message, while "SUCCESS" logs out even without one.
    const Case cases[] = {
        {{.body = R"({"status":"success","message":"Logged out?"})"}, "Logged out?"},
        {{.body = R"({"status":"SUCCESS"})"}, ""},
    };
    // The first keeps the customer; the second, without a message, shows an empty toast.
    sim().script(customerPath("logoff"), cases[0].reply);
    ASSERT_TRUE(test_support::tap(screen->logoutBtn()));
    ASSERT_TRUE(waitFor([&] { return toastShown(cases[0].toast); }));
    EXPECT_FALSE(screen->userStack->isHidden());
    EXPECT_TRUE(dataHandler().customerSession());
    EXPECT_TRUE(dataHandler().existingUser());

    sim().script(customerPath("logoff"), cases[1].reply);
    test_support::advance(5);
    ASSERT_TRUE(test_support::tap(screen->logoutBtn()));
    ASSERT_TRUE(waitFor([&] { return toastShown(""); }));
    EXPECT_TRUE(screen->userStack->isHidden());

    // Without a customer session nothing is sent at all.
    sim().clearRequests();
    // The handler is called directly because the logout button sits in the stack that is now
    // hidden. The request log was emptied first, as it held the two earlier logoffs.
    screen->logoutTap(nullptr);
    test_support::advance(1);
    EXPECT_TRUE(sim().requests(customerPath("logoff")).empty());
}

}  // namespace
}  // namespace kestrova::testing
