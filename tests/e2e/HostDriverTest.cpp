// A host's tests as the guide writes them, on the library's real screens and the manual clock:
// only the driver's finder and taps, no reach into the library's controllers. Each step that a
// host's tests once tripped on is taken the way the guide says.

#include <memory>
#include <string>

#include "E2ETestSupport.h"
#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/widgets/QelOTPViews.h"

namespace kestrova::e2e {
namespace {

namespace ui = kestrova::platform;

// The first button a customer could touch whose title begins with " PAY ".
std::shared_ptr<ui::UIButton> payButton() {
    for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
        if (button->currentTitle().value_or("").rfind(" PAY ", 0) == 0) return button;
    }
    return nullptr;
}

// The first button a customer could touch that shows the image "close".
std::shared_ptr<ui::UIButton> closeButton() {
    for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
        if (auto image = button->currentImage(); image && image->name() == "close") return button;
    }
    return nullptr;
}

// The first grid a customer could touch that shows tiles (the opened tab's).
std::shared_ptr<ui::UICollectionView> firstFilledGrid() {
    for (const auto& shown : automation::findViews<ui::UICollectionView>(nullptr, true)) {
        if (shown->numberOfItems(0) > 0) return shown;
    }
    return nullptr;
}

TEST_F(CheckoutTest, AHostTapsATabByItsTitleThenItsGridAtOnceAndFindsThePagesClose) {
    demo::Checkout& checkout = newCheckout();
    ASSERT_TRUE(checkout.start()) << transcript();
    const auto screenClose = closeButton();
    ASSERT_TRUE(screenClose) << automation::dumpViewTree();

    const auto tab = automation::tapText(" MOBILE BANKING ");
    ASSERT_TRUE(tab) << tab.message << "\n" << automation::dumpViewTree();
    // Right away, the clock not moved: the first grid a customer could touch is the tab's.
    const auto grid = firstFilledGrid();
    ASSERT_TRUE(grid) << automation::dumpViewTree();
    const auto tile = automation::tapItem(grid, ui::IndexPath::forItem(0, 0));
    ASSERT_TRUE(tile) << tile.message;
    checkout.wait(1);
    auto pay = payButton();
    ASSERT_TRUE(pay && pay->isEnabled()) << automation::dumpViewTree();
    ASSERT_TRUE(automation::tap(pay));
    checkout.wait(1);

    // The gateway's page is up: the close found is the page's, the screen's is under it.
    const auto pageClose = closeButton();
    ASSERT_TRUE(pageClose) << automation::dumpViewTree();
    EXPECT_NE(pageClose, screenClose);
    const auto covered = automation::tap(screenClose);
    EXPECT_FALSE(covered);
    EXPECT_NE(covered.message.find("covered"), std::string::npos) << covered.message;
    EXPECT_FALSE(screensClosed());

    ASSERT_TRUE(checkout.followGatewayLink("Pay")) << transcript();
    checkout.wait(1);
    EXPECT_EQ(checkout.hostCalls(), 1) << transcript();
    EXPECT_TRUE(screensClosed());
}

// The guide's mobile-banking and net-banking steps taken literally, one right after the other on
// a manual clock that never moves: the tab by its title, a tile of its grid, Pay, the page's link.
// Pay acts on the tab and tile just chosen: the gateway's own page opens, also when a card typed
// on the card page before could have been paid instead.
TEST_F(CheckoutTest, PayRightAfterChoosingATabAndATileOpensThatGatewaysPage) {
    struct Case {
        std::string tab;
        bool cardTypedBefore;
    };
    const Case cases[] = {{" MOBILE BANKING ", false},
                          {"NET BANKING", false},
                          {" MOBILE BANKING ", true},
                          {"NET BANKING", true}};
    int order = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab + (c.cardTypedBefore ? ", a card typed before" : ""));
        demo::Checkout& checkout = newCheckout({}, "E2E-TAB-" + std::to_string(++order));
        ASSERT_TRUE(checkout.start()) << transcript();
        if (c.cardTypedBefore) {
            ASSERT_TRUE(checkout.openTab(0) && checkout.skipLogin() &&
                        checkout.typeCard(demo::NewCard{.number = "4012888888881881"}) &&
                        checkout.closeKeyboard())
                << transcript();
            checkout.wait(1);
        }

        const auto tab = automation::tapText(c.tab);
        ASSERT_TRUE(tab) << tab.message << "\n" << automation::dumpViewTree();
        const auto grid = firstFilledGrid();
        ASSERT_TRUE(grid) << automation::dumpViewTree();
        const auto tile = automation::tapItem(grid, ui::IndexPath::forItem(0, 0));
        ASSERT_TRUE(tile) << tile.message;
        const auto pay = payButton();
        ASSERT_TRUE(pay && pay->isEnabled()) << automation::dumpViewTree();
        const auto tapped = automation::tap(pay);
        ASSERT_TRUE(tapped) << tapped.message;

        // The gateway's page, loaded from the simulator: nothing but the network is waited for.
        std::shared_ptr<ui::WKWebView> web;
        const bool loaded = automation::runUntil(
            [&] {
                web = automation::findFirst<ui::WKWebView>(nullptr, true);
                return web && !web->isLoading() && !web->pageContent().empty();
            },
            10);
        ASSERT_TRUE(loaded) << "Pay landed, but no page opened\n" << automation::dumpViewTree();
        ASSERT_TRUE(sim().requests(customerPath("transact")).empty())
            << "Pay paid the card typed before, not the gateway chosen";
        ASSERT_TRUE(automation::followLink(*web, "Pay"));
        const CheckoutOutcome outcome = checkout.finish(1);
        EXPECT_EQ(outcome.hostCalls, 1) << transcript();
        EXPECT_EQ(outcome.details ? outcome.details->status.value_or("") : "", "VALID");
        EXPECT_TRUE(screensClosed());
        ASSERT_NO_FATAL_FAILURE(startAfresh());
    }
}

// A tile chosen while the tab's scrolling still runs stays the choice once it ends: the pay
// button keeps that gateway's amount, its fee included (the card form, left for the tab, had
// reported its method).
TEST_F(CheckoutTest, ATileChosenWhileTheTabScrollsKeepsItsAmountOnPay) {
    demo::Checkout& checkout = newCheckout();
    ASSERT_TRUE(checkout.start() && checkout.openTab(0) && checkout.skipLogin()) << transcript();
    checkout.wait(1);
    ASSERT_TRUE(automation::tapText(" MOBILE BANKING "));
    std::shared_ptr<ui::UICollectionView> grid;
    for (const auto& shown : automation::findViews<ui::UICollectionView>(nullptr, true)) {
        if (shown->numberOfItems(0) > 1) grid = shown;
    }
    ASSERT_TRUE(grid) << automation::dumpViewTree();
    ASSERT_TRUE(automation::tapItem(grid, ui::IndexPath::forItem(1, 0)));
    const auto pay = payButton();
    ASSERT_TRUE(pay) << automation::dumpViewTree();
    const std::string chosen = pay->currentTitle().value_or("");
    EXPECT_EQ(chosen, " PAY 1510.00");
    checkout.wait(1);
    EXPECT_EQ(pay->currentTitle().value_or(""), chosen) << transcript();
    EXPECT_TRUE(pay->isEnabled());
    EXPECT_NE(automation::findViewWithText("Additional Fees: 10.00 BDT"), nullptr)
        << automation::dumpViewTree();
}

// A host's failing UI test prints the screen into its CI log: the card number, the CVV and the
// one-time password's digits typed on the library's screens are not in it, nor in a tap's
// message, while the other fields show what is typed.
TEST_F(CheckoutTest, AHostsDumpOfTheScreensHoldsNoCardNumberCVVOrCode) {
    demo::CheckoutOptions options;
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start() && checkout.openTab(0) && checkout.skipLogin()) << transcript();
    const std::string card = "4012888888881881", cvv = "987", name = "Rahim Uddin";
    ASSERT_TRUE(checkout.typeCard(demo::NewCard{.number = card, .cvv = cvv, .name = name}))
        << transcript();
    const auto numberField = automation::findViewWithPlaceholder("Enter Card Number");
    ASSERT_TRUE(numberField) << automation::dumpViewTree();
    const std::string shownNumber = numberField->text();  // as the field groups it
    // The keyboard is up over the pay button: a tap on the field behind it names the field.
    std::string dump = automation::dumpViewTree() + automation::dumpViewTree(nullptr, false);
    for (const auto& field : automation::findViews<ui::UITextField>()) {
        dump += automation::tap(field).message + "\n";
    }
    for (const std::string& secret : {card, shownNumber, card.substr(card.size() - 8)}) {
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret << " in\n" << dump;
    }
    EXPECT_EQ(dump.find("text=\"" + cvv + "\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"" + name + "\""), std::string::npos) << dump;

    // The code's boxes, all but the last typed.
    checkout_.reset();
    startAfresh();
    demo::Checkout& login = newCheckout(options);
    ASSERT_TRUE(login.start() && login.openTab(0)) << transcript();
    std::shared_ptr<ui::UIButton> verify;
    for (const auto& button : automation::findViews<ui::UIButton>(nullptr, true)) {
        if (button->currentTitle().value_or("") == "Verify") verify = button;
    }
    ASSERT_TRUE(verify) << automation::dumpViewTree();
    ASSERT_TRUE(automation::tap(verify));
    login.wait(1);
    const auto code = sim().lastOneTimePassword(options.mobile);
    ASSERT_TRUE(code && code->size() == 6) << transcript();
    const auto entry = automation::findFirst<QelOTPViews>(nullptr, true);
    ASSERT_TRUE(entry) << automation::dumpViewTree();
    const auto box = [&] {
        for (const auto& field : automation::findViews<ui::UITextField>(entry)) {
            if (field->isFirstResponder()) return field;
        }
        return std::shared_ptr<ui::UITextField>();
    };
    if (!box()) {
        ASSERT_TRUE(automation::focus(
            std::dynamic_pointer_cast<ui::UITextField>(entry->viewWithTag(1))));
    }
    for (std::size_t i = 0; i + 1 < code->size(); ++i) {
        ASSERT_TRUE(box()) << automation::dumpViewTree();
        (void)automation::typeText(box(), std::string(1, (*code)[i]));
    }
    dump = automation::dumpViewTree(nullptr, false);
    for (std::size_t i = 0; i + 1 < code->size(); ++i) {
        EXPECT_EQ(dump.find("text=\"" + std::string(1, (*code)[i]) + "\" keyboard="),
                  std::string::npos)
            << dump;
    }
}

// After "No EMI" the sheet closes in front of the payment screen until the clock moves: a tap on
// Pay meanwhile fails, saying so, and touches nothing; once the clock has moved, the CVV typed,
// it pays.
TEST_F(CheckoutTest, ATapOnPayWhileTheEMIQuestionClosesSaysSo) {
    demo::CheckoutOptions options;
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start() && checkout.openTab(0) && checkout.logInWithCode())
        << transcript();
    std::shared_ptr<ui::UITableView> cards;
    for (const auto& table : automation::findViews<ui::UITableView>(nullptr, true)) {
        if (table->numberOfRows(0) > 0) cards = table;
    }
    ASSERT_TRUE(cards) << automation::dumpViewTree();
    const auto pay = payButton();
    ASSERT_TRUE(pay) << automation::dumpViewTree();
    ASSERT_TRUE(automation::tapRow(cards, ui::IndexPath::forRow(0, 0)));
    automation::runUntilIdle();
    ASSERT_TRUE(automation::tapAlertAction("No EMI")) << automation::dumpViewTree();
    // Pay is under the closing sheet: the finder does not offer it, and a tap on it cannot land.
    EXPECT_EQ(payButton(), nullptr);
    const auto early = automation::tap(pay);
    EXPECT_FALSE(early);
    EXPECT_EQ(early.hit, nullptr);
    EXPECT_NE(early.message.find("on its way out"), std::string::npos) << early.message;
    EXPECT_TRUE(sim().requests(customerPath("payment/card_index")).empty());

    automation::advance(ui::UIViewController::animatedTransitionDuration);
    automation::runUntilIdle();
    auto cvv = automation::findViewWithPlaceholder("CVC/CVV");
    ASSERT_TRUE(cvv) << automation::dumpViewTree();
    (void)automation::typeText(cvv, "123");  // the row lets the field go once the CVV is whole
    checkout.wait(0.5);
    EXPECT_EQ(payButton(), pay);
    ASSERT_TRUE(pay->isEnabled()) << automation::dumpViewTree();
    const auto paid = automation::tap(pay);
    ASSERT_TRUE(paid) << paid.message;
    ASSERT_TRUE(automation::runUntil(
        [&] { return !sim().requests(customerPath("payment/card_index")).empty(); }, 20));
}

}  // namespace
}  // namespace kestrova::e2e
