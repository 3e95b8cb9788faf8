// The saved-card list against the simulator, after a login by one-time password: its rows,
// choosing a card with its CVV and EMI tenure, taking the choice back, deleting cards, the way
// back to the card form, and a saved-card payment sent as the payment screen sends it.

#include "CardsSimulatorSupport.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"

namespace kestrova::testing {
namespace {

using gateway_sim::SavedCard;

// Runs the saved-card page against the gateway simulator and compares three things: what the rows
// show, what the page tells the payment screen, and which requests reach the simulator. `listOf`
// sets the customer's cards, logs in by code and ends on the list; tests then select rows and type
// CVVs. The chosen card, its CVV and its EMI choice live in a record apart from the cells, because
// a cell goes to another row once its own scrolls away. `payNow` reads that record and empties its
// CVV, so a result that is needed later must be kept.
constexpr int kTouchBlockerTag = 12904;

// Makes cards that differ in index and last four digits: number 9 is "c9" with 411111XXXXXX1009.
// They share the first six digits 411111, for which the simulator offers EMI. A count of 16 gives
// more rows than the table shows at once, which the scrolling tests depend on.
std::vector<SavedCard> visaCards(int count) {
    std::vector<SavedCard> cards;
    for (int i = 0; i < count; ++i) {
        const auto n = std::to_string(1000 + i);
        cards.push_back({.cardIndex = "c" + std::to_string(i),
                         .cardNo = "411111XXXXXX" + n,
                         .bankName = "City Bank",
                         .type = "VISA"});
    }
    return cards;
}

// The simulator's own customer's cards: a City Bank VISA ("1") and a BRAC Bank Mastercard ("2").
std::vector<SavedCard> SimulatorConfigCards() {
    // The cards are returned by value, so a test can pass them on or change them without touching
    // the simulator's defaults.
    return gateway_sim::SimulatorConfig::defaultCustomers().front().cards;
}

class SavedCardListTest : public CardSimulatorTest {
protected:
    // The list after a login by code of a customer with `cards`.
    void listOf(std::vector<SavedCard> cards) {
        // The simulator has to hold the cards before the login, because the list is filled from
        // what the customer has at that moment.
        sim().configure(
            [&](gateway_sim::SimulatorConfig& c) { c.customers.front().cards = std::move(cards); });
        ASSERT_TRUE(prepareCheckout());
        // Forgets any customer the checkout brought along, so the page starts with the login and
        // not with an already known customer.
        dataHandler().setCustomer(std::nullopt);
        showCardPage();
        logInWithCode();
        // View 6 is the saved-card list and view 2 the card form. Reaching 6 proves that the login
        // delivered cards.
        ASSERT_EQ(screen->getVisibleView(), 6);
        // Creates the visible cells now, since the tests ask for them right after this helper.
        table()->layoutIfNeeded();
    }

    std::shared_ptr<kestrova::platform::UITableView> table() const {
        return screen->tableViewSavedCard();
    }
    // Null for a row scrolled out of view and for the last row, whose cell has another type.
    // Callers check the result where that can happen.
    std::shared_ptr<CardListTableViewCell> cell(int row) const {
        return std::dynamic_pointer_cast<CardListTableViewCell>(table()->cellForRow({row, 0}));
    }
    // The saved-card payment data, as the payment screen reads it when Pay is tapped.
    static SavedCardPaymentData payNow() {
        // Reading the data hands it over: the CVV is cleared from the record and the field, and
        // the pay button goes off. A second call therefore returns an empty CVV.
        auto saved = paymentHandler().paymentMethodSaveCardDelegate.lock();
        EXPECT_TRUE(saved) << "nobody answers for the saved card";
        // A function that returns a value cannot use ASSERT, so a missing delegate is reported
        // above and empty data is returned to let the test go on.
        return saved ? saved->savedCardPaymentData() : SavedCardPaymentData{};
    }
    // Taps the action of the EMI sheet and lets its handler run.
    static void answerSheet(const std::string& action) {
        auto sheet = test_support::presentedAlert();
        ASSERT_TRUE(sheet) << "no EMI sheet";
        ASSERT_TRUE(sheet->tapAction(action)) << action;
        // The sheet needs its closing transition before the page is used again; the run that
        // follows handles work still queued by the choice.
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        test_support::runUntilIdle(1);
    }
    // Selects a row and answers the EMI sheet if one appears, declining EMI unless told otherwise.
    // Cards without EMI banks show no sheet and pass straight through. Calling this on a row that
    // is already chosen would take the choice back.
    void selectRow(int row, const std::string& sheetAction = "No EMI") {
        ASSERT_TRUE(test_support::tapRow(table(), {row, 0})) << test_support::dumpViewTree();
        if (test_support::presentedAlert()) answerSheet(sheetAction);
    }
    bool blockerUp() const { return screen->view()->viewWithTag(kTouchBlockerTag) != nullptr; }
};

TEST_F(SavedCardListTest, TheRowsAreTheCardsThenPayWithAnotherCard) {
    listOf(SimulatorConfigCards());
    // Two cards and the "Pay Using Another Card" row make three.
    EXPECT_EQ(table()->numberOfRows(0), 3);
    ASSERT_TRUE(cell(0) && cell(1));
    EXPECT_EQ(cell(0)->llCardNumber->text(), "411111XXXXXX1111");
    EXPECT_EQ(cell(0)->llBankName->text(), "City Bank");
    EXPECT_EQ(cell(1)->llCardNumber->text(), "555555XXXXXX4444");
    EXPECT_TRUE(cell(0)->cvvView->isHidden());
    EXPECT_FALSE(cell(0)->btnCardDelete->isHidden());
    EXPECT_DOUBLE_EQ(table()->rectForRow({0, 0}).height(), 65);
    auto last = std::dynamic_pointer_cast<AnotherCardCustomCell>(table()->cellForRow({2, 0}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->llAnotherCardLabel->text(), "Pay Using Another Card");
    // The button carries its own row number as tag, here 2, the position just after cards 0 and 1.
    EXPECT_EQ(last->btnCell->tag(), 2);
    EXPECT_FALSE(payment->payButtonEnabled.back());

    // The label already on screen must change with the language without the table being reloaded.
    // English is set again because the language is shared and later steps read English texts.
    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(last->llAnotherCardLabel->text(), "অন্য কার্ড ব্যবহার করুন");
    languageHandler().setLanguage(Language::English);

    // The last row's button: back to the card form, "My Cards" shown for the cards there are.
    ASSERT_TRUE(test_support::tap(last->btnCell));
    test_support::advance(0.6);
    EXPECT_EQ(screen->getVisibleView(), 2);
    EXPECT_TRUE(isIn(screen->unSavedCardView(), screen->scrollView()));
    // The list leaves the view tree while the form is shown, and "My Cards" puts it back below.
    EXPECT_FALSE(screen->tableViewSavedCard()->superview());
    EXPECT_FALSE(screen->myCradsBtn()->isHidden());
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_EQ(payment->previousPaymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_FALSE(payment->payButtonEnabled.back());

    // "My Cards": the list again.
    ASSERT_TRUE(test_support::tap(screen->myCradsBtn())) << test_support::dumpViewTree();
    test_support::advance(0.6);
    EXPECT_EQ(screen->getVisibleView(), 6);
    EXPECT_TRUE(isIn(screen->tableViewSavedCard(), screen->view()));
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::SavedCardPayment);
}

TEST_F(SavedCardListTest, ChoosingACardAsksForItsCvvAndOffersEmi) {
    listOf(SimulatorConfigCards());
    // Taps the row directly and not through `selectRow`, which would answer the EMI sheet before
    // it could be examined.
    ASSERT_TRUE(test_support::tapRow(table(), {0, 0}));
    auto row = cell(0);
    EXPECT_FALSE(row->cvvView->isHidden());
    // While a card is chosen, the CVV field takes the place of the delete button, and the second
    // delete button is hidden too.
    EXPECT_TRUE(row->btnCardDelete->isHidden());
    EXPECT_TRUE(row->btnDeleteExtraButton->isHidden());
    EXPECT_TRUE(row->tfCVV->isFirstResponder());
    EXPECT_TRUE(blockerUp());
    ASSERT_TRUE(payment->selectedGateways.back());
    // The card's type "VISA" is matched to the gateway's own lower-case type, so the report
    // carries "visa".
    EXPECT_EQ(payment->selectedGateways.back()->type, "visa");
    EXPECT_TRUE(dataHandler().cardsArray()->front()->isSelected);

    auto sheet = test_support::presentedAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "411111XXXXXX1111\nDo you want to pay with EMI ? ");
    // Three tenures and "No EMI" make four actions, with the refusal last.
    ASSERT_EQ(sheet->actions().size(), 4u);
    // The action is found by its exact title, and the message label repeats the same text, so it
    // is kept in one place.
    const std::string threeMonths = "3MonthsEMI: BDT500.00permonth";
    EXPECT_EQ(sheet->actions()[0]->title(), threeMonths);
    EXPECT_EQ(sheet->actions()[3]->title(), "No EMI");
    answerSheet(threeMonths);
    EXPECT_EQ(screen->emiSelectionMessageLabel()->text(),
              threeMonths + "\non card 411111XXXXXX1111");
    // The two-line message gets 40 points; the label shrinks to 0 when the choice is taken back.
    EXPECT_DOUBLE_EQ(screen->emiSelectionMessageLabel()->frame().height(), 40);

    // The CVV: digits only, never longer than the card's, exactly what is shown is sent.
    ASSERT_TRUE(test_support::focus(row->tfCVV));
    EXPECT_TRUE(blockerUp());
    // The letter is dropped and the digits stay, giving "12", which is one short of a VISA CVV, so
    // payment stays off.
    test_support::typeText(row->tfCVV, "1a2");
    EXPECT_EQ(row->tfCVV->text(), "12");
    EXPECT_FALSE(payment->payButtonEnabled.back());
    // The "3" completes "123" and the "4" finds no room. Reaching the full length also ends the
    // edit, which removes the blocker.
    test_support::typeText(row->tfCVV, "34");
    EXPECT_EQ(row->tfCVV->text(), "123");
    EXPECT_TRUE(payment->payButtonEnabled.back());
    EXPECT_FALSE(row->tfCVV->isFirstResponder());
    EXPECT_FALSE(blockerUp());
    // Editing again empties the field, and the pay button follows what it shows.
    ASSERT_TRUE(test_support::focus(row->tfCVV));
    EXPECT_EQ(row->tfCVV->text(), "");
    EXPECT_FALSE(payment->payButtonEnabled.back());
    // The record is emptied together with the field, so the earlier "123" cannot be paid with
    // while the customer types a new CVV.
    EXPECT_EQ(screen->savedCardSelection()->cvv, "");
    test_support::typeText(row->tfCVV, "17");
    // "17" less its last digit is "1", and "29" then makes "129". Deleting has to update the
    // record as typing does, or the value sent would differ from the one shown.
    test_support::backspace(row->tfCVV);
    EXPECT_EQ(row->tfCVV->text(), "1");
    test_support::typeText(row->tfCVV, "29");
    EXPECT_EQ(row->tfCVV->text(), "129");
    EXPECT_TRUE(payment->payButtonEnabled.back());

    // Read once and kept, because this read already clears the CVV that is checked below.
    const auto data = payNow();
    EXPECT_EQ(data.card_cvv, "129");
    EXPECT_EQ(data.cardindex, "1");
    EXPECT_EQ(data.is_emi, "1");
    // The tenure comes from the chosen "3Months" action, and the bank id belongs to the same EMI
    // offer.
    EXPECT_EQ(data.emi_tenure, "3");
    EXPECT_EQ(data.emi_bank_id, "11");
    EXPECT_EQ(data.offer_id, "0");
    EXPECT_EQ(data.is_offer, "0");
    // Handed over: the CVV is gone from the field and from the record.
    EXPECT_EQ(row->tfCVV->text(), "");
    // A second read finds no CVV, so the same CVV cannot be handed over twice.
    EXPECT_EQ(payNow().card_cvv, "");
    EXPECT_FALSE(payment->payButtonEnabled.back());
}

TEST_F(SavedCardListTest, ACardMaskedInGroupsFindsTheEmiOfItsFirstSixDigits) {
    // The first six digits are split by a space, "4111 11". They have to be joined to 411111 to
    // find the EMI banks, while the sheet's title keeps the number as it was received.
    listOf({{.cardIndex = "1",
             .cardNo = "4111 11XX XXXX 1111",
             .bankName = "City Bank",
             .type = "VISA"}});
    ASSERT_TRUE(test_support::tapRow(table(), {0, 0}));
    auto sheet = test_support::presentedAlert();
    ASSERT_TRUE(sheet) << "no EMI offered for BIN 411111";
    EXPECT_EQ(sheet->title(), "4111 11XX XXXX 1111\nDo you want to pay with EMI ? ");
    answerSheet("No EMI");
}

TEST_F(SavedCardListTest, EachBrandTakesItsOwnCvvLength) {
    // The last card is an "amex" in lower case. Types are matched with regard to case, so it
    // counts as unknown and takes three digits where "AMEX" takes four.
    listOf({{.cardIndex = "v", .cardNo = "422222XXXXXX0001", .type = "VISA"},
            {.cardIndex = "m", .cardNo = "522222XXXXXX0002", .type = "MASTERCARD"},
            {.cardIndex = "a", .cardNo = "371449XXXXX8431", .type = "AMEX"},
            {.cardIndex = "x", .cardNo = "601111XXXXXX0004", .type = "amex"}});
    // Holds the row, the text left in the field after typing six digits, and the gateway to be
    // reported. A null gateway stands for a type that has none.
    const struct {
        int row;
        const char* shown;
        const char* gateway;
    } cases[] = {
        {0, "123", "visa"}, {1, "123", "master"}, {2, "1234", "amex"}, {3, "123", nullptr}};
    // The choice moves from card to card within one list, so each round after the first also lets
    // go of the card before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const auto gatewaysBefore = payment->selectedGateways.size();
        selectRow(c.row);
        EXPECT_FALSE(test_support::presentedAlert());  // none of these BINs has EMI banks
        if (c.gateway) {
            ASSERT_TRUE(payment->selectedGateways.back());
            EXPECT_EQ(payment->selectedGateways.back()->type, c.gateway);
        } else {
            // An unknown type tells the payment screen nothing on selection.
            EXPECT_FALSE(payment->selectedGateways.back());
            // Letting go of the previous card accounts for at most one new report, the null one. A
            // second report would mean the unknown type had announced something itself.
            EXPECT_LE(payment->selectedGateways.size(), gatewaysBefore + 1);
        }
        // Six digits exceed every brand's length, so the field must cut them: "123" for three
        // digits, "1234" for four.
        test_support::typeText(cell(c.row)->tfCVV, "123456");
        EXPECT_EQ(cell(c.row)->tfCVV->text(), c.shown);
        EXPECT_TRUE(payment->payButtonEnabled.back());
        EXPECT_EQ(payNow().card_cvv, c.shown);
    }
}

TEST_F(SavedCardListTest, ASecondTapTakesTheChoiceBack) {
    listOf(SimulatorConfigCards());
    // An EMI tenure and a full CVV are chosen first, so that taking the choice back has something
    // to clear in each place checked below.
    selectRow(0, "3MonthsEMI: BDT500.00permonth");
    test_support::typeText(cell(0)->tfCVV, "123");
    ASSERT_TRUE(payment->payButtonEnabled.back());
    ASSERT_TRUE(screen->emiSelectionMessageForSavedCards());

    ASSERT_TRUE(test_support::tapRow(table(), {0, 0}));
    // The second tap only undoes; the EMI sheet belongs to selecting a card.
    EXPECT_FALSE(test_support::presentedAlert());
    EXPECT_TRUE(cell(0)->cvvView->isHidden());
    EXPECT_FALSE(cell(0)->btnCardDelete->isHidden());
    EXPECT_EQ(cell(0)->tfCVV->text(), "");
    EXPECT_FALSE(payment->payButtonEnabled.back());
    // A null gateway tells the payment screen that no card is chosen any more.
    EXPECT_FALSE(payment->selectedGateways.back());
    EXPECT_FALSE(screen->emiSelectionMessageForSavedCards());
    EXPECT_EQ(screen->emiSelectionMessageLabel()->frame().height(), 0);
    EXPECT_FALSE(dataHandler().cardsArray()->front()->isSelected);
    // Declined, the EMI tenure is not sent.
    const auto record = screen->savedCardSelection();
    EXPECT_EQ(record->emiTenure, "0");
    EXPECT_EQ(record->isEMI, "0");

    // A third tap selects the card again and offers EMI again.
    ASSERT_TRUE(test_support::tapRow(table(), {0, 0}));
    EXPECT_TRUE(test_support::presentedAlert());
    answerSheet("No EMI");
    EXPECT_FALSE(cell(0)->cvvView->isHidden());
    EXPECT_EQ(payNow().is_emi, "0");
    EXPECT_EQ(payNow().emi_tenure, "0");
}

TEST_F(SavedCardListTest, TheCardOfAReusedCellIsStillPaidWithItsCvv) {
    // Sixteen cards and the last row fill more than the table's height, so scrolling really sends
    // rows out of view.
    listOf(visaCards(16));
    selectRow(0, "3MonthsEMI: BDT500.00permonth");
    // The cell object is kept to recognise it later, when it may stand for a different card.
    auto first = cell(0);
    test_support::typeText(first->tfCVV, "321");
    ASSERT_TRUE(payment->payButtonEnabled.back());

    // One row further down, the cell that showed the chosen card shows the next one entering,
    // without the CVV.
    table()->setContentOffset({0, 65});
    // The offset of 65 is exactly one row, so row 0 is just out of view, and this layout pass is
    // what gives its cell to another row.
    table()->layoutIfNeeded();
    EXPECT_FALSE(table()->cellForRow({0, 0}));
    bool reused = false;
    for (const auto& c : table()->visibleCells()) {
        auto row = std::dynamic_pointer_cast<CardListTableViewCell>(c);
        // The last row has another cell type and no CVV field, so it is passed over if it is
        // visible.
        if (!row) continue;
        EXPECT_EQ(row->tfCVV->text(), "") << row->llCardNumber->text().value_or("");
        EXPECT_TRUE(row->cvvView->isHidden());
        reused = reused || row == first;
    }
    EXPECT_TRUE(reused) << "the chosen card's cell was not handed out again";
    // No visible cell shows the CVV any more, yet payment stays possible, because the CVV is kept
    // in the record and not read from the cell.
    EXPECT_TRUE(payment->payButtonEnabled.back());

    // Pay, as the payment screen does.
    const auto d = payNow();
    const auto& data = dataHandler();
    // The order of the arguments matters, as nearly all are plain texts. Missing session values
    // become empty text, so the request can be built and the simulator judges it.
    PayWithCardOrSavedCardRequestModel request(
        data.registrationId().value_or(""), data.encryptionKey().value_or(""),
        data.customerSession().value_or(""), d.card_cvv, d.cardindex,
        data.loginSessionId().value_or(""), d.is_emi, d.emi_tenure, d.emi_bank_id, d.offer_id,
        d.is_offer, "1");
    // One of these two is set by the callbacks. They are captured by reference, so the test must
    // wait for an answer before it leaves this scope.
    std::shared_ptr<CardPaymentResponseModel> reply;
    std::optional<std::string> failure;
    // A failure without a message is stored as "failed", so that the wait below ends in that case
    // too.
    APIRequest::payWithSavedCard(
        request, [&](std::shared_ptr<CardPaymentResponseModel> r) { reply = std::move(r); },
        [&](std::optional<std::string> m) { failure = m.value_or("failed"); });
    ASSERT_TRUE(test_support::runUntil([&] { return reply || failure; }));
    // `failure` is read only if there is no reply, and then the wait above has ended because it
    // was set.
    ASSERT_TRUE(reply) << *failure;
    EXPECT_EQ(reply->status, "success") << reply->message.value_or("");
    const auto sent = onlyRequest(gateway_test::customerPath("payment/card_index"));
    // The request names "c0", the card whose row is off screen, with the CVV typed before
    // scrolling and the EMI choice made on selection.
    EXPECT_EQ(sent.value("cardindex"), "c0");
    EXPECT_EQ(sent.value("card_cvv"), "321");
    EXPECT_EQ(sent.value("is_emi"), "1");
    EXPECT_EQ(sent.value("emi_tenure"), "3");
    EXPECT_EQ(sent.value("emi_bank_id"), "11");
    // Handing over the CVV turned the button off, so a second payment needs the CVV to be typed
    // again.
    EXPECT_FALSE(payment->payButtonEnabled.back());

    // Back at the top the chosen card's row is shown chosen, its CVV asked for again.
    table()->setContentOffset({0, 0});
    table()->layoutIfNeeded();
    // The row is fetched anew, because it may now be shown by a different cell object than
    // `first`.
    ASSERT_TRUE(cell(0));
    EXPECT_FALSE(cell(0)->cvvView->isHidden());
    EXPECT_EQ(cell(0)->tfCVV->text(), "");
}

TEST_F(SavedCardListTest, ChoosingAnotherCardWhileTheFirstIsOffScreenForgetsTheFirst) {
    listOf(visaCards(16));
    selectRow(0);
    test_support::typeText(cell(0)->tfCVV, "111");
    table()->setContentOffset({0, 65 * 6});
    table()->layoutIfNeeded();
    // Six rows are 390 points, which puts row 0 well out of view. The test depends on this, since
    // the first choice must be dropped without a cell to work on.
    ASSERT_FALSE(table()->cellForRow({0, 0}));
    selectRow(9);
    const auto& cards = *dataHandler().cardsArray();
    EXPECT_FALSE(cards[0]->isSelected);
    EXPECT_TRUE(cards[9]->isSelected);
    // The new card has no CVV yet. The "111" typed for the first card must neither keep the button
    // on nor be sent with "c9", as the empty CVV below confirms.
    EXPECT_FALSE(payment->payButtonEnabled.back());
    const auto d = payNow();
    EXPECT_EQ(d.cardindex, "c9");
    EXPECT_EQ(d.card_cvv, "");
}

TEST_F(SavedCardListTest, DeletingACardAsksFirstAndTakesTheRowOfTheButton) {
    listOf({{.cardIndex = "1", .cardNo = "411111XXXXXX1111", .type = "VISA"},
            {.cardIndex = "2", .cardNo = "555555XXXXXX4444", .type = "MASTERCARD"},
            {.cardIndex = "3", .cardNo = "371449XXXXX8431", .type = "AMEX"}});
    // The simulator keeps requests by path, so deletions can be counted apart from the login's
    // traffic.
    const auto deletePath = gateway_test::customerPath("delete_card");

    // Cancel sends nothing.
    ASSERT_TRUE(test_support::tap(cell(0)->btnDeleteExtraButton));
    auto alert = test_support::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Are you sure you want to Delete Card ?");
    // The alert has no title at all, which is not the same as an empty one.
    EXPECT_EQ(alert->title(), std::nullopt);
    ASSERT_TRUE(test_support::tapAlertAction("Cancel"));
    // Gives a request time to arrive, so that finding none means none was sent and not that it was
    // still on its way.
    settle();
    EXPECT_TRUE(sim().requests(deletePath).empty());

    // OK deletes the first card.
    ASSERT_TRUE(test_support::tap(cell(0)->btnDeleteExtraButton));
    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    settle();
    // Still a single request in total, so the cancelled attempt left nothing behind that was sent
    // later.
    ASSERT_EQ(sim().requests(deletePath).size(), 1u);
    EXPECT_EQ(sim().requests(deletePath)[0].value("card_index"), "1");
    EXPECT_EQ(sim().requests(deletePath)[0].value("token"), dataHandler().customerSession());
    EXPECT_TRUE(test_support::findViewWithText("Card Removed"));
    // Two remaining cards and the last row make three. The table, the shared card list and the
    // simulator's own list must agree after a deletion.
    EXPECT_EQ(table()->numberOfRows(0), 3);
    EXPECT_EQ(dataHandler().cardsArray()->size(), 2u);
    EXPECT_EQ(sim().savedCards(kCustomerMobile).size(), 2u);

    // The row that moved up keeps the button made for its old position: its own card goes.
    auto moved = cell(0);
    // This card was at position 1 and is now at 0. If its button still used the old position, it
    // would pick card "3" from the remaining "2" and "3"; the request below proves that it takes
    // "2".
    ASSERT_EQ(moved->llCardNumber->text(), "555555XXXXXX4444");
    ASSERT_TRUE(test_support::tap(moved->btnDeleteExtraButton));
    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    settle();
    EXPECT_EQ(sim().requests(deletePath).back().value("card_index"), "2");
    ASSERT_EQ(dataHandler().cardsArray()->size(), 1u);
    EXPECT_EQ(dataHandler().cardsArray()->front()->cardindex, "3");
    EXPECT_EQ(table()->numberOfRows(0), 2);

    // A refused deletion shows the gateway's word and keeps the card.
    sim().script(deletePath, {.body = R"({"status":"fail","message":"Card is in use"})"});
    ASSERT_TRUE(test_support::tap(cell(0)->btnDeleteExtraButton));
    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    settle();
    EXPECT_TRUE(test_support::findViewWithText("Card is in use"));
    // The card leaves the list only after the gateway agrees, so a refusal changes neither the
    // records nor the rows.
    EXPECT_EQ(dataHandler().cardsArray()->size(), 1u);
    EXPECT_EQ(table()->numberOfRows(0), 2);
}

// A refusal that gives no reason of its own still tells the customer, in the active language.
TEST_F(SavedCardListTest, ARefusedDeletionWithoutAMessageSaysSoInTheActiveLanguage) {
    struct Case {
        const char* reply;
        Language language;
        const char* shown;
    };
    // The message is missing, empty, blank or null in turn, and each time the page must use its
    // own text. The last reply lacks a status as well, and that too counts as a refusal.
    const Case cases[] = {
        {R"({"status":"fail"})", Language::English, "Could not remove the card"},
        {R"({"status":"fail","message":""})", Language::English, "Could not remove the card"},
        {R"({"status":"FAILED","message":"  "})", Language::Bangla, "কার্ডটি মুছে ফেলা যায়নি"},
        {R"({"message":null})", Language::English, "Could not remove the card"},
    };
    // One list serves every case, because each deletion is refused and both cards remain.
    listOf(SimulatorConfigCards());
    const auto deletePath = gateway_test::customerPath("delete_card");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The language is set before the alert opens, since its button title and the toast are
        // both in the active language. The lookup of "OK" further down goes through `localized`
        // for the same reason.
        languageHandler().setLanguage(c.language);
        // A reply is scripted in each round, just before the tap that uses it, so every case meets
        // its own answer.
        sim().script(deletePath, {.body = c.reply});
        ASSERT_TRUE(test_support::tap(cell(0)->btnDeleteExtraButton));
        ASSERT_TRUE(test_support::tapAlertAction(localized(okText)));
        settle();
        EXPECT_TRUE(test_support::findViewWithText(c.shown)) << test_support::dumpViewTree();
        EXPECT_EQ(dataHandler().cardsArray()->size(), 2u) << "the card stays";
        // Several cases expect the same text, so a toast left from one round would satisfy the
        // next round's search.
        test_support::advance(5);  // the toast goes
    }
}

TEST_F(SavedCardListTest, ADeletedChosenCardIsNoLongerPaidWith) {
    listOf(SimulatorConfigCards());
    selectRow(1);
    test_support::typeText(cell(1)->tfCVV, "123");
    ASSERT_TRUE(payment->payButtonEnabled.back());
    // Calls the handler with the button as sender, because a chosen row hides its delete buttons
    // and they cannot be tapped.
    screen->btnCardDeleteTap(cell(1)->btnDeleteExtraButton.get());
    ASSERT_TRUE(test_support::tapAlertAction("OK"));
    settle();
    EXPECT_EQ(dataHandler().cardsArray()->size(), 1u);
    // Deleting the chosen card also clears the choice and its complete CVV, so payment goes off
    // and the data handed over names no card.
    EXPECT_FALSE(payment->payButtonEnabled.back());
    EXPECT_EQ(payNow().cardindex, "");
}

}  // namespace
}  // namespace kestrova::testing
