// A live refusal that dumps the card or the store's password in the bytes a program writes (UTF-16
// with a NUL in base64 or hex, hex after "0x", a C byte array, C octal escapes): the developer's
// line shows no six digits of the card and no four characters of the password, and the customer's
// toast no four characters of the password; the gateway's words around the dump stay.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/SecretPieceCheck.h"
#include "support/TextEncodings.h"

namespace kestrova::e2e {
namespace {
// (A namespace of its own: the e2e tests are compiled together.)
namespace dumped {

using test_support::base64;
using test_support::eachByteAs;
using test_support::failureLinesOf;
using test_support::hex;
using test_support::jsonText;
using test_support::utf16;
using test_support::wrapped;

const std::string kPassword = "Jamuna$Bridge47";
const std::string kCard = "4012888888881881";
const std::string kTranId = "E2E-1";

class DumpedSecretLineTest : public CheckoutTest {
protected:
    void SetUp() override {
        CheckoutTest::SetUp();
        sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = kPassword; });
    }

    struct Refused {
        std::string printed;  // standard error during the checkout
        std::vector<std::string> toasts;
    };
    // A guest's card checkout in live mode up to the card's Pay, which the simulator refuses with
    // `message`.
    Refused payAndBeRefused(const std::string& message) {
        sim().script(customerPath("transact"),
                     {.status = 200, .bodyFromRequest = [message](const auto&) {
                          return R"({"status":"fail","message":")" + jsonText(message) + "\"}";
                      }});
        demo::CheckoutOptions options;
        options.card.number = kCard;
        options.card.cvv = "737";
        demo::Checkout& checkout = newCheckout(options, kTranId);
        ::testing::internal::CaptureStderr();
        const bool tapped = checkout.start(/*testMode=*/false) && checkout.openTab(0) &&
                            checkout.skipLogin() && checkout.typeCard(options.card) &&
                            checkout.closeKeyboard() && checkout.tapPay();
        const bool toasted =
            tapped && automation::runUntil([] { return !toastTexts().empty(); }, 20);
        Refused refused;
        refused.printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tapped) << checkout.problem() << "\n" << transcript();
        EXPECT_TRUE(toasted) << transcript();
        refused.toasts = toastTexts();
        return refused;
    }
};

TEST_F(DumpedSecretLineTest, ALiveRefusalDumpingTheCardOrThePasswordAsBytesShowsNothingOfThem) {
    struct Dump {
        std::string name;
        std::function<std::string(const std::string&)> write;
        std::string before = "", after = "";  // what shows of the dump around the secret
    };
    const std::vector<Dump> dumps = {
        {"UTF-16 with a NUL in base64",
         [](const std::string& s) {
             return base64(utf16(s, false, false) + std::string(2, '\0'));
         }},
        {"hex after 0x", [](const std::string& s) { return "0x" + hex(s); }},
        {"a C byte array",
         [](const std::string& s) { return "{" + eachByteAs(s, "0x%02x", ", ") + "}"; }, "{", "}"},
        {"UTF-16 hex with a NUL",
         [](const std::string& s) {
             return hex(utf16(s, true, false) + std::string(2, '\0'), true);
         }},
        {"C octal escapes", [](const std::string& s) { return eachByteAs(s, "\\%03o"); }},
    };
    for (const Dump& dump : dumps) {
        for (const std::string& secret : {kCard, kPassword}) {
            SCOPED_TRACE(dump.name + ", " + secret);
            const std::string written = dump.write(secret);
            const Refused refused = payAndBeRefused("Refused " + written + " (05)");
            // (Base64's padding is no part of the secret: it shows.)
            const std::size_t padding = written.size() - written.find_last_not_of('=') - 1;
            const std::vector<std::string> lines = failureLinesOf(refused.printed, "transact");
            EXPECT_EQ(lines,
                      std::vector<std::string>{
                          test_support::failureLineHead("transact") +
                          "the gateway refused the request (status \"fail\"): Refused " +
                          dump.before + "*" + std::string(padding, '=') + dump.after +
                          " (05) [tran_id " + kTranId + "]\n"})
                << refused.printed;
            for (const std::string& line : lines) {
                EXPECT_EQ(test_support::leakedPiece(line, test_support::comparable(kCard),
                                                    SecretPieces::spanLength),
                          "")
                    << line;
                EXPECT_EQ(test_support::leakedPiece(line, test_support::comparable(kPassword),
                                                    SecretPieces::pieceLength),
                          "")
                    << line;
            }
            for (const std::string& toast : refused.toasts) {
                EXPECT_EQ(test_support::leakedPiece(toast, test_support::comparable(kPassword),
                                                    SecretPieces::pieceLength),
                          "")
                    << toast;
            }
            startAfresh();
            sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = kPassword; });
        }
    }
}

TEST_F(DumpedSecretLineTest,
       ALiveRefusalWithTheSecretInMarkupOrInAnyFormOfTheTableShowsNothingOfIt) {
    // The forms a reader of one row at a time missed: after a tag left open, in a hidden input's
    // value, as decimal bytes, od's 16-bit words, quoted-printable, hex of base64, a run glued to
    // the word before it, hex with "-" between bytes, base64 over two lines of a log. The line
    // masks the secret's form and keeps the gateway's words; neither it nor the toast shows four
    // characters of the password, nor the line six digits of the card.
    struct Form {
        std::string name;
        std::function<std::string(const std::string&)> dump;
        std::string around;  // its "%s" the dump
        std::string shown;   // of the password's, and of the card's but where `cardShown` says
        std::string cardShown = "";
        std::string write(const std::string& secret) const {
            std::string text = around;
            return text.replace(text.find("%s"), 2, dump(secret));
        }
    };
    const auto odWords = [](std::string bytes) {
        if (bytes.size() % 2) bytes += '\0';
        std::string out;
        for (std::size_t k = 0; k < bytes.size(); k += 2)
            out += (k ? " " : "") + hex(std::string{bytes[k + 1], bytes[k]});
        return out;
    };
    const std::vector<Form> forms = {
        {"after an open tag", [](const std::string& s) { return hex(utf16(s, true, false)); },
         "<b passwd: %s", "<b passwd: *"},
        {"in a hidden input's value", [](const std::string& s) { return hex(s); },
         "<input type=\"hidden\" name=\"pw\" value=\"%s\">",
         "<input type=\"hidden\" name=\"pw\" value=\"*\">"},
        {"decimal bytes", [](const std::string& s) { return eachByteAs(s, "%d", ","); },
         "bytes [%s]", "bytes [*]"},
        {"od -x", odWords, "%s", "*"},
        {"quoted-printable", [](const std::string& s) { return eachByteAs(s, "=%02X"); }, "%s",
         "*"},
        {"hex of base64", [](const std::string& s) { return hex(base64(s)); }, "%s", "*", "*3d3d"},
        {"glued to a word", [](const std::string& s) { return hex(utf16(s, false, false)); },
         "attem%s", "attem*"},
        {"hex with -", [](const std::string& s) { return hex(s, false, "-"); }, "%s", "*"},
        {"base64 over two lines of a log",
         [](const std::string& s) {
             const std::string coded = base64(utf16(s, false, false));
             return "\nlog: " + coded.substr(0, 16) + "\nlog: " + coded.substr(16);
         },
         "%s", "\\nlog: *", "\\nlog: *\\nlog: *="},
    };
    for (const Form& form : forms) {
        for (const std::string& secret : {kCard, kPassword}) {
            SCOPED_TRACE(form.name + ", " + secret);
            const Refused refused = payAndBeRefused("Refused " + form.write(secret) + " (05)");
            const std::string dump = form.dump(secret);
            const std::vector<std::string> lines = failureLinesOf(refused.printed, "transact");
            const std::string shown =
                secret == kCard && !form.cardShown.empty() ? form.cardShown : form.shown;
            EXPECT_EQ(lines, std::vector<std::string>{test_support::failureLineHead("transact") +
                                                      "the gateway refused the request (status "
                                                      "\"fail\"): Refused " +
                                                      shown + " (05) [tran_id " + kTranId + "]\n"})
                << refused.printed;
            std::vector<std::string> texts = lines;
            texts.insert(texts.end(), refused.toasts.begin(), refused.toasts.end());
            for (const std::string& text : texts) {
                // (The card is the customer's own on the toast: it shows none of it either.)
                EXPECT_EQ(test_support::leakedPiece(text, test_support::comparable(kCard),
                                                    SecretPieces::spanLength),
                          "")
                    << text;
                EXPECT_EQ(test_support::leakedPiece(text, test_support::comparable(kPassword),
                                                    SecretPieces::pieceLength),
                          "")
                    << text;
                // (The password's form is masked on the toast too.)
                if (secret == kPassword) {
                    EXPECT_EQ(text.find(dump.substr(dump.size() - 12)), std::string::npos) << text;
                }
            }
            startAfresh();
            sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = kPassword; });
        }
    }
}

}  // namespace dumped
}  // namespace
}  // namespace kestrova::e2e
