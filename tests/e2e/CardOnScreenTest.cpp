// A live card payment refused with a message that quotes what the card field hid (the card, its
// CVV beside another value of the payment, the expiry) or that writes the gateway's own values
// beside them (a rule named by the card's first four, the card as a receipt shows it, an order's
// key): the developer's line and the customer's toast show each as the table says, and no text
// the driver dumps shows in clear what the card field hides.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/TextEncodings.h"

namespace kestrova::e2e {
namespace {
// (A namespace of its own: the e2e tests are compiled together.)
namespace card_on_screen {

using test_support::base64;
using test_support::failureLinesOf;
using test_support::jsonText;

const std::string kCard = "4012888888881881";
const std::string kCvv = "739";
const std::string kTranId = "E2E-1";

// `text` with each "{card}", "{cvv}" and "{expiry}" as the request sent it (the card's digits).
std::string filled(std::string text, const gateway_sim::RecordedRequest& sent) {
    std::string card;
    for (const char c : sent.value("card_no").value_or("")) {
        if (c >= '0' && c <= '9') card += c;
    }
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{card}", card},
                                      {"{cvv}", sent.value("card_cvv").value_or("")},
                                      {"{expiry}", sent.value("expiry").value_or("")}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// What of the card field a dumped text shows in clear: six of the card's digits in order but its
// first six (spaces and dashes between digits read as none), its CVV as a number, its expiry.
std::string cardShownIn(const std::string& text, const std::string& expiry) {
    std::string joined;
    for (const char c : text) {
        if (c != ' ' && c != '-') joined += c;
    }
    for (std::size_t at = 0; at < joined.size();) {
        std::size_t end = at;
        while (end < joined.size() && joined[end] >= '0' && joined[end] <= '9') ++end;
        const std::string number = joined.substr(at, end - at);
        for (std::size_t i = 1; i + 6 <= kCard.size(); ++i) {
            if (number.find(kCard.substr(i, 6)) != std::string::npos) return kCard.substr(i, 6);
        }
        if (number == kCvv) return kCvv;
        at = end == at ? at + 1 : end;
    }
    return text.find(expiry) != std::string::npos ? expiry : "";
}

class CardOnScreenTest : public CheckoutTest {};

TEST_F(CardOnScreenTest, ARefusalQuotingTheCardShowsNothingTheCardFieldHidesAndTheRestWhole) {
    struct Row {
        std::string message;  // "{card}", "{cvv}", "{expiry}" as sent
        std::string shown{};  // on the line and on the toast; empty: as the gateway wrote it
    };
    const std::vector<Row> rows = {
        {"card ****1881,{cvv} declined", "card ****1881,* declined"},
        {"CVV/expiry {cvv}/0130 mismatch", "CVV/expiry */0130 mismatch"},
        {"entered value {cvv} for {card} exp {expiry}", "entered value * for * exp *"},
        {"rule R-4012 matched (05)"},
        {"Refused 401288XXXXXX1881 (05)"},
        {"Duplicate request: idempotency key " + base64("test-order-" + kTranId, true) +
         " was used (409)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        sim().script(customerPath("transact"),
                     {.status = 200, .bodyFromRequest = [row](const auto& sent) {
                          return R"({"status":"fail","message":")" +
                                 jsonText(filled(row.message, sent)) + "\"}";
                      }});
        demo::CheckoutOptions options;
        options.card.number = kCard;
        options.card.cvv = kCvv;
        demo::Checkout& checkout = newCheckout(options, kTranId);
        ::testing::internal::CaptureStderr();
        const bool tapped = checkout.start(/*testMode=*/false) && checkout.openTab(0) &&
                            checkout.skipLogin() && checkout.typeCard(options.card) &&
                            checkout.closeKeyboard() && checkout.tapPay();
        const bool toasted =
            tapped && automation::runUntil([] { return !toastTexts().empty(); }, 20);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(tapped) << checkout.problem() << "\n" << transcript();
        ASSERT_TRUE(toasted) << transcript();
        const std::vector<gateway_sim::RecordedRequest> sent =
            sim().requests(customerPath("transact"));
        ASSERT_EQ(sent.size(), 1u);
        const std::string shown = row.shown.empty() ? row.message : row.shown;
        EXPECT_EQ(failureLinesOf(printed, "transact"),
                  std::vector<std::string>{test_support::failureLineHead("transact") +
                                           "the gateway refused the request (status \"fail\"): " +
                                           shown + " [tran_id " + kTranId + "]\n"})
            << printed;
        const std::vector<std::string> shownOnToasts = toastTexts();
        EXPECT_NE(std::find(shownOnToasts.begin(), shownOnToasts.end(), shown), shownOnToasts.end())
            << ::testing::PrintToString(shownOnToasts);
        // Every text the driver dumps, the toast's and the card fields' among them (the expiry's
        // field shows what the customer typed there, as the screen does).
        const std::string expiry = sent[0].value("expiry").value_or("?");
        const std::string dump = automation::dumpViewTree();
        for (std::size_t at = dump.find("text=\""); at != std::string::npos;
             at = dump.find("text=\"", at + 1)) {
            const std::string text = dump.substr(at, dump.find('\n', at) - at);
            const bool aField = text.find(" keyboard=") != std::string::npos;
            EXPECT_EQ(cardShownIn(text, aField ? "\n" : expiry), "") << text;
        }
        startAfresh();
    }
}

// A saved card's CVV, which the form keeps no more once sent, echoed in the refusal of its
// payment: the toast shows nothing of it, and the gateway's words around it stay.
TEST_F(CardOnScreenTest, ARefusedSavedCardsToastShowsNothingOfItsCvv) {
    demo::CheckoutOptions options;
    options.path = demo::Path::SavedCard;
    options.mobile = "01711000000";  // the simulator's customer with saved cards
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    demo::Checkout& checkout = newCheckout(options, kTranId);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    sim().script(customerPath("payment/card_index"),
                 {.status = 200, .bodyFromRequest = [](const gateway_sim::RecordedRequest& r) {
                      return R"({"status":"fail","message":"CVV )" +
                             jsonText(r.value("card_cvv").value_or("")) +
                             R"( does not match card ****1881, 2 attempts left"})";
                  }});
    ::testing::internal::CaptureStderr();
    const bool tapped = checkout.openTab(0) && checkout.logInWithCode() &&
                        checkout.chooseSavedCard(0, kCvv) && checkout.tapPay();
    const bool toasted = tapped && automation::runUntil(
                                       [] {
                                           for (const std::string& t : toastTexts()) {
                                               if (t.find("does not match") != std::string::npos)
                                                   return true;
                                           }
                                           return false;
                                       },
                                       20);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(toasted) << checkout.problem() << "\n" << transcript();
    const std::vector<std::string> shown = toastTexts();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "CVV * does not match card ****1881, 2 attempts left"),
              shown.end())
        << ::testing::PrintToString(shown);
}

}  // namespace card_on_screen
}  // namespace
}  // namespace kestrova::e2e
