// A saved card paid through the payment screen's pay button, after the list was scrolled so that
// the chosen card's cell was handed out for another row.

#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "support/InputDriver.h"

namespace kestrova::testing {
namespace {

class SavedCardPayButtonTest : public FlowTest {};

TEST_F(SavedCardPayButtonTest, TheChosenCardIsPaidAfterItsCellWasReused) {
    sim().configure([](gateway_sim::SimulatorConfig& c) {
        auto& cards = c.customers.front().cards;
        cards.clear();
        for (int i = 0; i < 16; ++i) {
            cards.push_back({.cardIndex = "c" + std::to_string(i),
                             .cardNo = "411111XXXXXX" + std::to_string(1000 + i),
                             .bankName = "City Bank",
                             .type = "VISA"});
        }
    });
    logInKnownCustomer("01711000000");
    openPaymentScreen();
    auto cards = cardsPage();
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->getVisibleView(), 6) << test_support::dumpViewTree();
    auto table = cards->tableViewSavedCard();
    table->layoutIfNeeded();
    ASSERT_TRUE(test_support::tapRow(table, {0, 0})) << test_support::dumpViewTree();
    if (auto sheet = test_support::presentedAlert()) {
        ASSERT_TRUE(sheet->tapAction("No EMI"));
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        test_support::runUntilIdle(1);
    }
    auto chosen = std::dynamic_pointer_cast<CardListTableViewCell>(table->cellForRow({0, 0}));
    ASSERT_TRUE(chosen);
    // The row sets the CVV itself and refuses the field's own edit, so the driver sees refusals.
    test_support::typeText(chosen->tfCVV, "123");
    ASSERT_EQ(chosen->tfCVV->text(), "123");
    ASSERT_TRUE(home()->buttonPay()->isEnabled());

    // Row by row down until the chosen card's row has left: its cell shows a row that came in,
    // without the CVV.
    for (int rows = 1; rows <= 10 && table->cellForRow({0, 0}); ++rows) {
        table->setContentOffset({0, 65.0 * rows});
        table->layoutIfNeeded();
    }
    ASSERT_FALSE(table->cellForRow({0, 0}));
    EXPECT_EQ(chosen->tfCVV->text(), "");
    EXPECT_TRUE(table->indexPath(chosen.get())) << "the cell was handed out again";
    EXPECT_TRUE(home()->buttonPay()->isEnabled());

    ASSERT_TRUE(test_support::tap(home()->buttonPay())) << test_support::dumpViewTree();
    const auto path = customerPath("payment/card_index");
    ASSERT_TRUE(test_support::runUntil([&] { return !sim().requests(path).empty(); }));
    const auto sent = sim().requests(path).front();
    EXPECT_EQ(sent.value("cardindex"), "c0");
    EXPECT_EQ(sent.value("card_cvv"), "123");
    EXPECT_EQ(sent.value("is_emi"), "0");
    EXPECT_FALSE(home()->buttonPay()->isEnabled());
}

}  // namespace
}  // namespace kestrova::testing
