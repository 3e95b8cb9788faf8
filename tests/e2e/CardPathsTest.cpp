// The demonstration host's card paths, each a whole checkout of a guest on the card page: the
// login skipped, a card typed with its expiry picked (and an EMI tenure, or an offer chosen on
// the offers screen first), the pay button, the card reply's page. The host receives the
// simulator's transaction once; the card's number and CVV go to the gateway only.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "E2ETestSupport.h"
#include "kestrova/flow/KestrovaHomeViewController.h"

namespace kestrova::e2e {
namespace {

struct CardPath {
    demo::Path path;
    std::string digits;  // the card the path types
    std::string maskedCard;
    std::string issuer;
    // What the card reply's request told the gateway.
    std::string isEmi, emiTenure, emiBankId, isOffer, offerId;
    std::vector<std::string> shown;  // texts the transcript must show, in order
};

void PrintTo(const CardPath& p, std::ostream* out) {
    *out << "card " << p.maskedCard << (p.isEmi == "1" ? " with EMI" : "") << (p.isOffer == "1" ? " with offer" : "");
}

// Whether `secret` stands in `text` as a number of its own (not inside a longer run of digits
// or letters, as in a session key or a date).
bool containsAsNumber(const std::string& text, const std::string& secret) {
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
        const bool before = at > 0 && alnum(text[at - 1]);
        const bool after = at + secret.size() < text.size() && alnum(text[at + secret.size()]);
        if (!before && !after) return true;
    }
    return false;
}

// The number as the card field shows it, in groups of four.
std::string grouped(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

class CardPathTest : public CheckoutTest, public ::testing::WithParamInterface<CardPath> {};

TEST_P(CardPathTest, TheHostReceivesTheSimulatorsCardTransactionOnceAndNoCardIsKept) {
    const CardPath& p = GetParam();
    demo::CheckoutOptions options;
    options.path = p.path;
    options.card.cvv = "919";  // not a number the screens or the gateway show of their own
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const CheckoutOutcome outcome = run(options);
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    expectSimulatorsTransaction(outcome, "VALID", p.issuer);
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->card_no, p.maskedCard);
    EXPECT_EQ(outcome.details->card_brand, "VISA");
    EXPECT_TRUE(screensClosed());
    EXPECT_EQ(sim().requests(kSessionPath).size(), 1u);
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);

    // The card went to the gateway once, as typed and picked.
    const auto sent = sim().requests(customerPath("transact"));
    ASSERT_EQ(sent.size(), 1u) << transcript();
    EXPECT_EQ(sent[0].value("card_no"), grouped(p.digits));
    EXPECT_EQ(sent[0].value("card_cvv"), "919");
    EXPECT_EQ(sent[0].value("name"), "Rahim Uddin");
    EXPECT_EQ(sent[0].value("save"), "false");
    EXPECT_EQ(sent[0].value("is_emi"), p.isEmi);
    if (!p.emiTenure.empty()) {
        EXPECT_EQ(sent[0].value("emi_tenure"), p.emiTenure);
        EXPECT_EQ(sent[0].value("emi_bank_id"), p.emiBankId);
    }
    EXPECT_EQ(sent[0].value("is_offer"), p.isOffer);
    if (!p.offerId.empty()) {
        EXPECT_EQ(sent[0].value("offer_id"), p.offerId);
    }

    // Neither the card's number nor its CVV (nor the store's password) is kept or printed.
    expectNothingLeft({p.digits, grouped(p.digits), sim().config().storePassword}, printed);
    for (const std::string& where : {storedText(), transcript(), printed}) {
        EXPECT_FALSE(containsAsNumber(where, "919")) << "the CVV in:\n" << where;
    }

    ASSERT_NO_FATAL_FAILURE(expectShownInOrder(p.shown));
    expectEndsValid();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CardPathTest,
    ::testing::Values(
        CardPath{demo::Path::NewCard, "4012888888881881", "401288XXXXXX1881", "Kestrova Test Bank", "0", "", "", "0",
                 "",
                 {"tab: CARDS", "card page: login   \"Skip This Step\"", "taps \"Skip This Step\"",
                  "card page: card form", "types a card number (16 digits)", "picks the expiry 09/",
                  "types the CVV", "pay button: \" PAY 1500.00\" (enabled)", "close the keyboard",
                  "taps \" PAY 1500.00\"", "method=card", "Please complete your payment", "[Host screen]",
                  "card_no: 401288XXXXXX1881"}},
        CardPath{demo::Path::NewCardWithEMI, "4111111111111111", "411111XXXXXX1111", "City Bank", "1", "3", "11",
                 "0", "",
                 {"card page: card form", "types a card number (16 digits)", "opens the EMI picker",
                  "picks the EMI \"3 Month\"", "EMI: 3 Month", "taps \" PAY 1500.00\"", "method=card",
                  "card_no: 411111XXXXXX1111"}},
        CardPath{demo::Path::Offer, "4111111111111111", "411111XXXXXX1111", "City Bank", "0", "", "", "1", "101",
                 {"taps \"Skip This Step\"", "taps the offers button", "[Offers]", "10% off with City Bank VISA",
                  "chooses the offer \"10% off with City Bank VISA\"", "offer: 10% off with City Bank VISA",
                  "pay button: \" PAY 1350.00\" (disabled)", "types a card number (16 digits)",
                  "pay button: \" PAY 1350.00\" (enabled)", "taps \" PAY 1350.00\"", "method=card",
                  "card_no: 411111XXXXXX1111"}}),
    [](const ::testing::TestParamInfo<CardPath>& info) {
        switch (info.param.path) {
            case demo::Path::NewCard: return std::string("NewCard");
            case demo::Path::NewCardWithEMI: return std::string("NewCardWithEMI");
            default: return std::string("Offer");
        }
    });

// The customer logs in with the code sent to the phone, chooses the first saved card (which takes
// the offer its row shows), answers "No EMI", types its CVV and pays: the saved card's
// transaction reaches the host once, at the offer's amount, and neither the code nor the CVV is
// kept or printed.
TEST_F(CheckoutTest, ASavedCardAfterTheOneTimePasswordLoginIsPaidOnce) {
    demo::CheckoutOptions options;
    options.path = demo::Path::SavedCard;
    options.card.cvv = "919";
    std::string code;
    options.readOneTimePassword = [&code](const std::string& mobile) {
        auto sent = sim().lastOneTimePassword(mobile);
        if (sent) code = *sent;
        return sent;
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const CheckoutOutcome outcome = run(options);
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    expectSimulatorsTransaction(outcome, "VALID", "City Bank");
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->card_no, "411111XXXXXX1111");
    EXPECT_TRUE(screensClosed());
    ASSERT_EQ(code.size(), 6u) << "the code was read once it was sent";
    const auto verified = sim().requests(customerPath("verify_checkout_otp"));
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].value("number"), "01711000000");
    const auto paid = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(paid.size(), 1u) << transcript();
    EXPECT_EQ(paid[0].value("card_cvv"), "919");
    EXPECT_EQ(paid[0].value("is_offer"), "1");
    EXPECT_EQ(paid[0].value("offer_id"), "101");
    EXPECT_TRUE(sim().requests(customerPath("transact")).empty());
    EXPECT_EQ(sim().requests(kQueryPath).size(), 1u);

    expectNothingLeft({sim().config().storePassword}, printed);
    for (const std::string& where : {storedText(), transcript(), printed}) {
        EXPECT_FALSE(containsAsNumber(where, "919")) << "the CVV in:\n" << where;
        EXPECT_FALSE(containsAsNumber(where, code)) << "the one-time password in:\n" << where;
    }
    expectShownInOrder(
        {"card page: login", "taps \"Verify\"", "card page: the code sent to the mobile number",
         "types it (6 digits)", "customer: Rahim Uddin", "card page: saved cards (2)",
         "taps the saved card of row 1", "Do you want to pay with EMI ?",
         "taps the alert's \"No EMI\"", "types the card's CVV", "taps \" PAY 1350.00\"",
         "method=card", "card_no: 411111XXXXXX1111", "status: VALID"});
}

// The simulator's documented refusals of a card, as a host tests its own handling of them through
// the library's screens: the refused CVV is the card reply's failure (status "fail"): its message
// is the customer's toast, no page opens, the payment screen stays for another try and the host
// is not called (the developer's line names the exchange and the gateway's reason); the declined test card's page opens and the payment ends FAILED, which the host
// receives.
class RefusedCVVTest : public CheckoutTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedCVVTest, IsTheCardReplysFailureAndTheCustomerMayTryAgain) {
    const std::string refusal = "Transaction declined: the CVV does not match";
    const bool saved = GetParam();
    demo::CheckoutOptions options;
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    options.card.number = "4012888888881881";
    options.card.cvv = "000";
    demo::Checkout& checkout = newCheckout(options);
    // Nothing returns between the capture and its end: a capture left open would stop the next.
    ::testing::internal::CaptureStderr();
    const bool tapped =
        checkout.start() && checkout.openTab(0) &&
        (saved ? checkout.logInWithCode() && checkout.chooseSavedCard(0, "000")
               : checkout.skipLogin() && checkout.typeCard(options.card) && checkout.closeKeyboard()) &&
        checkout.tapPay();
    const bool refused =
        tapped && automation::runUntil([&] { return automation::findViewWithText(refusal) != nullptr; }, 20);
    if (refused) checkout.wait(0.5);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tapped) << checkout.problem() << "\n" << transcript();
    ASSERT_TRUE(refused) << transcript();

    const std::string exchange = saved ? "payment/card_index" : "transact";
    const auto sent = sim().requests(customerPath(exchange));
    ASSERT_EQ(sent.size(), 1u) << transcript();
    EXPECT_EQ(sent[0].value("card_cvv"), "000");
    // No page opened: the payment screen is in front for another try, its pay button off until the
    // CVV is typed again (the form never keeps a CVV once it has been sent).
    const auto home = std::dynamic_pointer_cast<KestrovaHomeViewController>(demo::frontScreen());
    ASSERT_TRUE(home) << transcript();
    EXPECT_FALSE(home->buttonPay()->isEnabled());
    EXPECT_TRUE(paymentHandler().paymentDelegate.lock());
    EXPECT_EQ(transcript().find("method=card"), std::string::npos) << transcript();
    EXPECT_NE(transcript().find("toast: \"" + refusal + "\""), std::string::npos) << transcript();
    EXPECT_NE(printed.find("Kestrova: the gateway exchange " + exchange +
                           " failed: the gateway refused the request (status \"fail\"): " + refusal),
              std::string::npos)
        << printed;
    EXPECT_TRUE(sim().requests(kQueryPath).empty());
    EXPECT_EQ(checkout.hostCalls(), 0);

    // The customer gives up: the screens close and the host is not called.
    ASSERT_TRUE(checkout.tapClose()) << transcript();
    const CheckoutOutcome outcome = checkout.finish();
    EXPECT_EQ(outcome.ending, Ending::NotCalled) << transcript();
}

INSTANTIATE_TEST_SUITE_P(Cards, RefusedCVVTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SavedCard" : "NewCard");
                         });

TEST_F(CheckoutTest, TheDeclinedTestCardEndsFailedAndTheHostReceivesIt) {
    demo::CheckoutOptions options;
    options.path = demo::Path::NewCard;
    options.card.number = "4000000000000002";
    const CheckoutOutcome outcome = run(options);

    expectSimulatorsTransaction(outcome, "FAILED", "Kestrova Test Bank");
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->card_no, "400000XXXXXX0002");
    EXPECT_EQ(outcome.details->val_id, "");
    EXPECT_EQ(sim().requests(customerPath("transact")).size(), 1u);
    expectShownInOrder({"taps \" PAY 1500.00\"", "method=card", "status: FAILED"});
}

}  // namespace
}  // namespace kestrova::e2e
