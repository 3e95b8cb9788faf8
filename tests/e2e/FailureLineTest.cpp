// The developer's line when the gateway refuses a card in a whole checkout: in live mode the
// gateway's own words reach standard error but what could be a value sent, so an echo of what was
// sent, in any form, shows nothing of it; in test mode the gateway's reason is written whole with
// what was sent masked; every line names the order's tran_id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/SecretPieces.h"
#include "support/TextEncodings.h"

namespace kestrova::e2e {
namespace {

const std::string kTransact = "transact";
const std::string kTranId = "E2E-1";

using test_support::base32Lower;
using test_support::base64;
using test_support::eachCharacterAs;
using test_support::failureLinesOf;
using test_support::hex;
using test_support::jsonText;
using test_support::percentEveryByte;
using test_support::quotedPrintable;
using test_support::utf16;
using test_support::wrapped;

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// Each digit of `digits` as `write` writes it, joined by `separator`.
std::string eachDigit(const std::string& digits, const std::function<std::string(int)>& write,
                      const std::string& separator = "") {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) out += separator;
        out += write(digits[i] - '0');
    }
    return out;
}

// The groups of four of `digits`, joined by `separator`.
std::string grouped(const std::string& digits, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        if (i > 0) out += separator;
        out += digits.substr(i, 4);
    }
    return out;
}

// What the gateway's refusal says, made from the request it received and the store's password:
// its message and, for a reply that spreads it, a second field.
struct Echo {
    std::string message;
    std::string other;
};
using Form = std::function<Echo(const gateway_sim::RecordedRequest&, const std::string& password)>;

struct Row {
    std::string name;
    Form form;
    std::string shown{};  // what the line shows of the echo; empty: withheld, longer than a refusal
};

class FailureLineTest : public CheckoutTest {
protected:
    struct Refused {
        std::string printed;  // standard error during the checkout
        gateway_sim::RecordedRequest request;
        Echo echo;
    };

    // A guest's checkout up to the card's Pay, which the simulator refuses with status "fail" and
    // the echo `form` makes of the request.
    Refused payAndBeRefused(const Form& form, bool testMode) {
        const std::string password = sim().config().storePassword;
        sim().script(customerPath(kTransact),
                     {.status = 200, .bodyFromRequest = [form, password](const auto& r) {
                          const Echo echo = form(r, password);
                          return R"({"status":"fail","message":")" + jsonText(echo.message) +
                                 R"(","detail":")" + jsonText(echo.other) + "\"}";
                      }});
        demo::CheckoutOptions options;
        options.card.number = "4012888888881881";
        options.card.cvv = "737";
        demo::Checkout& checkout = newCheckout(options, kTranId);
        // Nothing returns between the capture and its end: a capture left open would stop the
        // next.
        ::testing::internal::CaptureStderr();
        const bool tapped = checkout.start(testMode) && checkout.openTab(0) &&
                            checkout.skipLogin() && checkout.typeCard(options.card) &&
                            checkout.closeKeyboard() && checkout.tapPay();
        if (tapped) checkout.wait(0.5);
        Refused refused;
        refused.printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tapped) << checkout.problem() << "\n" << transcript();
        const auto sent = sim().requests(customerPath(kTransact));
        EXPECT_EQ(sent.size(), 1u) << transcript();
        if (!sent.empty()) {
            // Live mode is the live services' business: the sandbox is test mode's.
            EXPECT_EQ(sent.front().host,
                      testMode ? gateway_sim::Host::Sandbox : gateway_sim::Host::LiveCustomer);
            refused.request = sent.front();
            refused.echo = form(refused.request, password);
        }
        return refused;
    }
};

TEST_F(FailureLineTest, ALiveRefusalEchoingWhatWasSentInAnyFormShowsNothingOfIt) {
    const auto card = [](const gateway_sim::RecordedRequest& r) {
        return digitsOf(r.value("card_no").value_or(""));
    };
    // (The words around the card and the password hold no figure that a hex key could go on
    // with: the keys the simulator hands out are random, and one that went on from the card's
    // last figures into a word beside it ("...67de" into "declined") rightly masked that word's
    // start too, about once in a few hundred checkouts.)
    const auto cardAs = [card](std::function<std::string(const std::string&)> write) {
        return [card, write](const gateway_sim::RecordedRequest& r, const std::string&) {
            return Echo{"Card number " + write(card(r)) + " was turned away", ""};
        };
    };
    const auto passwordAs = [](std::function<std::string(const std::string&)> write) {
        return [write](const gateway_sim::RecordedRequest&, const std::string& password) {
            return Echo{"Store password wrong: " + write(password), ""};
        };
    };
    const auto circled = [](int d) {
        return d == 0 ? std::string("\u24ea")
                      : std::string{'\xe2', '\x91', static_cast<char>(0x9f + d)};
    };
    const auto superscript = [](int d) {
        static const char* const forms[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                            "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
        return std::string(forms[d]);
    };
    const auto keycap = [](int d) { return std::to_string(d) + "\ufe0f\u20e3"; };
    const auto spelled = [](int d) {
        static const char* const names[] = {"zero", "one", "two",   "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
        return std::string(names[d]);
    };
    const std::vector<Row> rows = {
        {"card with &nbsp;", cardAs([](const std::string& d) { return grouped(d, "&nbsp;"); }),
         "Card number * was turned away"},
        {"card with JSON \\t", cardAs([](const std::string& d) { return grouped(d, "\t"); }),
         "Card number * was turned away"},
        {"card with JSON \\n", cardAs([](const std::string& d) { return grouped(d, "\n"); }),
         "Card number * was turned away"},
        {"card with commas", cardAs([](const std::string& d) { return grouped(d, ","); }),
         "Card number * was turned away"},
        {"card with en dashes", cardAs([](const std::string& d) { return grouped(d, "\u2013"); }),
         "Card number * was turned away"},
        {"card with middle dots", cardAs([](const std::string& d) { return grouped(d, "\u00b7"); }),
         "Card number * was turned away"},
        {"card with four separators in a gap",
         cardAs([](const std::string& d) { return grouped(d, " -. "); }), "Card number * was turned away"},
        {"card in a spaced hex dump",
         cardAs([](const std::string& d) { return hex(d, /*upper=*/false, " "); }),
         "Card number * was turned away"},
        {"card in a colon hex dump",
         cardAs([](const std::string& d) { return hex(d, /*upper=*/false, ":"); }),
         "Card number * was turned away"},
        // (Longer than a refusal: cut after the rule.)
        {"card in three layers of percent escapes", cardAs([](const std::string& d) {
             return percentEveryByte(percentEveryByte(percentEveryByte(d)));
         }),
         "Card number *\u2026"},
        {"card in JavaScript's %u escapes",
         cardAs([](const std::string& d) { return eachCharacterAs(d, "%%u%04X"); }),
         "Card number * was turned away"},
        {"card in \\x escapes",
         cardAs([](const std::string& d) { return eachCharacterAs(d, "\\x%02x", true); }),
         "Card number * was turned away"},
        // (The byte-order mark is no part of the card: it shows.)
        {"card in hex of UTF-16 with its byte-order mark",
         cardAs([](const std::string& d) { return hex(utf16(d, true, true), true); }),
         "Card number FEFF* was turned away"},
        {"card in base64 of UTF-16LE", cardAs([](const std::string& d) {
             const std::string coded = base64(utf16(d, false, false));
             return coded.substr(0, coded.find('='));
         }),
         "Card number * was turned away"},
        {"card in HTML cells",
         cardAs([](const std::string& d) { return "<td>" + grouped(d, "</td><td>") + "</td>"; }),
         "Card number <td>*</td><td>*</td><td>*</td><td>*</td> was turned away"},
        {"card split over two fields",
         [card](const gateway_sim::RecordedRequest& r, const std::string&) {
             const std::string d = card(r);
             return Echo{"Card number " + d.substr(0, 8) + " was turned away", d.substr(8)};
         },
         "Card number * was turned away"},
        {"card in circled digits",
         cardAs([circled](const std::string& d) { return eachDigit(d, circled); }),
         "Card number * was turned away"},
        {"card in superscript digits",
         cardAs([superscript](const std::string& d) { return eachDigit(d, superscript); }),
         "Card number * was turned away"},
        {"card in keycap digits",
         cardAs([keycap](const std::string& d) { return eachDigit(d, keycap); }),
         "Card number * was turned away"},
        {"card in base32, words of four letters",
         cardAs([](const std::string& d) { return wrapped(base32Lower(d), 4); }),
         "Card number * was turned away"},
        {"CVV spelled out",
         [spelled](const gateway_sim::RecordedRequest& r, const std::string&) {
             return Echo{"Wrong CVV " + eachDigit(r.value("card_cvv").value_or(""), spelled, " "),
                         ""};
         },
         "Wrong CVV *"},
        // The card's record as a program writes it: the card, its expiry ("09/29") and its CVV
        // joined by one delimiter.
        {"the card's record by commas",
         [card](const gateway_sim::RecordedRequest& r, const std::string&) {
             return Echo{"record: " + card(r) + "," + r.value("expiry").value_or("") + "," +
                             r.value("card_cvv").value_or(""),
                         ""};
         },
         "record: *"},
        {"the card's record by bars",
         [card](const gateway_sim::RecordedRequest& r, const std::string&) {
             std::string expiry = r.value("expiry").value_or("");
             std::replace(expiry.begin(), expiry.end(), '/', '|');
             return Echo{"raw " + card(r) + "|" + expiry + "|" + r.value("card_cvv").value_or(""),
                         ""};
         },
         "raw *"},
        {"the CVV and the expiry by a slash",
         [](const gateway_sim::RecordedRequest& r, const std::string&) {
             return Echo{"CVV/expiry " + r.value("card_cvv").value_or("") + "/" +
                             digitsOf(r.value("expiry").value_or("")) + " mismatch",
                         ""};
         },
         "CVV/expiry * mismatch"},
        {"password upper-cased", passwordAs([](const std::string& p) {
             std::string out = p;
             for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return out;
         }),
         "Store password wrong: *"},
        {"password reversed",
         passwordAs([](const std::string& p) { return std::string(p.rbegin(), p.rend()); }),
         "Store password wrong: *"},
        {"password spaced", passwordAs([](const std::string& p) { return wrapped(p, 1); }),
         "Store password wrong: *"},
        {"password in quoted-printable", passwordAs(quotedPrintable), "Store password wrong: *"},
        {"password in base64 wrapped every 4",
         passwordAs([](const std::string& p) { return wrapped(base64(p), 4); }),
         "Store password wrong: *=="},
        {"pass=VALUE", passwordAs([](const std::string& p) { return "pass=" + p; }),
         "Store password wrong: pass=*"},
        {"login session in halves",
         [](const gateway_sim::RecordedRequest& r, const std::string&) {
             const std::string key = r.value("session_key").value_or("");
             // (Words around the halves that hold no figure a hex key could go on with: a
             // letter that did would rightly be masked with the half it continues.)
             return Echo{"Session " + key.substr(0, key.size() / 2) + " timed out, then " +
                             key.substr(key.size() / 2),
                         ""};
         },
         "Session * timed out, then *"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Refused refused = payAndBeRefused(row.form, /*testMode=*/false);
        // The line is the library's words, and the gateway's around the values with everything
        // that could be a piece of a secret masked: nothing of what was sent.
        const std::string shown =
            row.shown.empty() ? "its reason was withheld (" +
                                    std::to_string(refused.echo.message.size()) + " bytes)"
                              : row.shown;
        EXPECT_EQ(failureLinesOf(refused.printed, kTransact),
                  std::vector<std::string>{
                      "Kestrova: the gateway exchange transact failed: the gateway refused the "
                      "request (status \"fail\"): " +
                      shown + " [tran_id " + kTranId + "]\n"})
            << refused.printed;
        for (const char* key : {"card_no", "card_cvv", "session_key", "reg_id", "enc_key"}) {
            const std::string value = refused.request.value(key).value_or("");
            if (value.size() >= 3) {
                EXPECT_EQ(refused.printed.find(value), std::string::npos) << key;
            }
        }
        startAfresh();
    }
}

// The store's password in look-alike capitals of other scripts and in the escapes programs write:
// the developer's line shows nothing of it, and the customer's test phone and the payment's
// numbers that share only runs of zeros with it stay whole.
TEST_F(FailureLineTest, ALivePasswordInLookAlikeCapitalsShowsNothingAndRoundNumbersStay) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = "Jamuna$Bridge47"; });
    const std::vector<Row> rows = {
        {"Greek capitals",
         [](const auto&, const std::string&) {
             return Echo{"Wrong store password J\u0391\u039cU\u039d\u0391$\u0392R\u0399DG\u039547", ""};
         },
         "Wrong store password *"},
        {"Cyrillic capitals",
         [](const auto&, const std::string&) {
             return Echo{"Wrong store password J\u0410\u041cUN\u0410$\u0412RIDG\u041547", ""};
         },
         "Wrong store password *"},
        {"Latin small capitals",
         [](const auto&, const std::string&) {
             return Echo{"Wrong store password \u1D0A\u1D00\u1D0D\u1D1C\u0274\u1D00$\u0299"
                         "\u0280\u026A\u1D05\u0262\u1D0747",
                         ""};
         },
         "Wrong store password *"},
        {"Cyrillic capitals, \u041D for N",
         [](const auto&, const std::string&) {
             return Echo{"Wrong store password J\u0410\u041CU\u041D\u0410$\u0412RIDG\u041547", ""};
         },
         "Wrong store password *"},
        {"hex of UTF-16",
         [](const auto&, const std::string& password) {
             return Echo{"Wrong store password " + hex(utf16(password, true, true), true), ""};
         },
         "Wrong store password FEFF*"},
        {"\\u{...} escapes",
         [](const auto&, const std::string& password) {
             return Echo{"Wrong store password " + eachCharacterAs(password, "\\u{%x}"), ""};
         },
         "Wrong store password *"},
        {"round numbers and the store's id",
         [](const auto&, const std::string&) {
             return Echo{"BDT 10,000.00 (USD 1,000.00) refused for jamunashop, RF-100000, retry "
                         "after 1000 s",
                         ""};
         },
         "BDT 10,000.00 (USD 1,000.00) refused for jamunashop, RF-100000, retry after 1000 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Refused refused = payAndBeRefused(row.form, /*testMode=*/false);
        EXPECT_EQ(failureLinesOf(refused.printed, kTransact),
                  std::vector<std::string>{
                      "Kestrova: the gateway exchange transact failed: the gateway refused the "
                      "request (status \"fail\"): " +
                      row.shown + " [tran_id " + kTranId + "]\n"})
            << refused.printed;
        startAfresh();
        sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = "Jamuna$Bridge47"; });
    }
}

TEST_F(FailureLineTest, ARealisticRefusalKeepsTheOrderAndInTestModeTheGatewaysWordsWhole) {
    // The gateway's own account of a refusal, with its ids, time, path, the customer's phone and
    // an invoice number that begins as the card does, quoting the card as it was sent.
    const Form realistic = [](const gateway_sim::RecordedRequest& r, const std::string&) {
        return Echo{"Transaction TXN-7781 refused for card " + r.value("card_no").value_or("") +
                        ": val_id 2412161234abc, bank_tran_id 24121612345, request 9f8e7d6c at "
                        "2024-12-16 10:30:00, /gwprocess/v4/sdk.php, call +8801711000000, invoice "
                        "4012888888",
                    ""};
    };
    struct Case {
        bool testMode;
        std::string shown;  // what the line writes of the reason
    };
    // In test mode the secrets (the card, the customer's phone) are masked where they stand.
    const std::string masked =
        "Transaction TXN-7781 refused for card *******************: val_id 2412161234abc, "
        "bank_tran_id 24121612345, request 9f8e7d6c at 2024-12-16 10:30:00, "
        "/gwprocess/v4/sdk.php, call +88***********, invoice 4012888888";
    // In live mode the ids, the time and the path stay; what could be a piece of a secret (the
    // phone, an invoice that shares ten digits with the card) is masked.
    const std::string marked =
        "Transaction TXN-7781 refused for card *: val_id 2412161234abc, bank_tran_id 24121612345, "
        "request 9f8e7d6c at 2024-12-16 10:30:00, /gwprocess/v4/sdk.php, call +88*, invoice *";
    // The ids and the time are written in hexadecimal digits, and so are the keys the gateway
    // hands out at random (the session key, the registration): once in about two thousand
    // checkouts one of those shares six of them in a row, and the line then rightly masks them.
    // Such a run shows nothing of the words that should stay, so the checkout is made again.
    std::string visible;  // the letters and numbers the live line shows, and the phone's start
    for (const char c : std::string("Transaction TXN-7781 refused for card : val_id 2412161234abc, "
                                    "bank_tran_id 24121612345, request 9f8e7d6c at 2024-12-16 "
                                    "10:30:00, /gwprocess/v4/sdk.php, call +880171")) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            visible += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto handedByChance = [&visible] {
        for (const Secret& kept : dataHandler().keptSecrets()) {
            std::string secret = kept.value;
            if (secret.size() < SecretPieces::longSecretLength) continue;  // not at random
            for (char& c : secret) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::string reversed(secret.rbegin(), secret.rend());
            for (std::size_t i = 0; i + SecretPieces::spanLength <= visible.size(); ++i) {
                const std::string piece = visible.substr(i, SecretPieces::spanLength);
                if (secret.find(piece) != std::string::npos ||
                    reversed.find(piece) != std::string::npos)
                    return true;
            }
        }
        return false;
    };
    for (const Case& c : {Case{true, masked}, Case{false, marked}}) {
        SCOPED_TRACE(c.testMode ? "test mode" : "live mode");
        Refused refused = payAndBeRefused(realistic, c.testMode);
        for (int again = 0; again < 8 && handedByChance(); ++again) {
            startAfresh();
            refused = payAndBeRefused(realistic, c.testMode);
        }
        ASSERT_FALSE(handedByChance());
        const std::string& shown = c.shown;
        EXPECT_EQ(failureLinesOf(refused.printed, kTransact),
                  std::vector<std::string>{
                      "Kestrova: the gateway exchange transact failed: the gateway refused the "
                      "request (status \"fail\"): " +
                      shown + " [tran_id " + kTranId + "]\n"})
            << refused.printed;
        startAfresh();
    }
    // The gateway's words that say only why, in live mode too.
    const Form plain = [](const gateway_sim::RecordedRequest&, const std::string&) {
        return Echo{"Transaction declined: the CVV does not match", ""};
    };
    const Refused refused = payAndBeRefused(plain, false);
    EXPECT_EQ(failureLinesOf(refused.printed, kTransact),
              std::vector<std::string>{
                  "Kestrova: the gateway exchange transact failed: the gateway refused the "
                  "request (status \"fail\"): Transaction declined: the CVV does not match "
                  "[tran_id " +
                  kTranId + "]\n"})
        << refused.printed;
}

TEST_F(FailureLineTest, ALiveSessionRefusalKeepsItsWords) {
    // The gateway refuses to open the session, in the words gateways use: the checkout ends at
    // its start, and the developer reads why, every word of it.
    struct Case {
        std::string reason;
        std::string shown;  // empty: the reason whole
    };
    const std::vector<Case> cases = {
        {"Store Credential Error Or Store is De-active", ""},
        // The sample customer's phone (01711000000) holds six zeros in a row: the upper limit
        // shares them, and they tell nothing of the phone: it shows whole.
        {"Invalid Amount: total_amount must be between 10.00 and 500000.00", ""},
        {"Mandatory field missing: cus_phone", ""},
        {"প্রয়োজনীয় তথ্য অনুপস্থিত: cus_phone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        sim().configure(
            [&](gateway_sim::SimulatorConfig& config) { config.sessionRefusal = c.reason; });
        demo::Checkout& checkout = newCheckout({}, kTranId);
        ::testing::internal::CaptureStderr();
        const bool started = checkout.start(/*testMode=*/false);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << transcript();
        EXPECT_EQ(failureLinesOf(printed, "sdk.php"),
                  std::vector<std::string>{
                      "Kestrova: the gateway exchange sdk.php failed: the gateway refused to open "
                      "the session (status \"FAILED\"): " +
                      (c.shown.empty() ? c.reason : c.shown) + " [tran_id " + kTranId + "]\n"})
            << printed;
        const auto sent = sim().requests(kSessionPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().host, gateway_sim::Host::LivePayment);
        startAfresh();
    }
}

TEST_F(FailureLineTest, EveryLineOfTheTransactionCheckNamesTheOrder) {
    // The check of the result after the gateway's page was paid, failing in each way it can: each
    // try's line names the order, which the host's server looks up at the gateway.
    using Fault = QueryFault;
    for (const Fault fault :
         {Fault::Transport, Fault::Http500, Fault::Unreadable, Fault::NoNetwork}) {
        SCOPED_TRACE(static_cast<int>(fault));
        demo::Checkout& checkout = readyToPay();
        std::shared_ptr<kestrova::platform::WKWebView> web;
        ASSERT_NO_FATAL_FAILURE(payOnGatewayPage(checkout, web));
        scriptQueryFault(fault);
        ::testing::internal::CaptureStderr();
        const CheckoutOutcome outcome = checkout.finish(2);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.hostCalls, 1) << transcript();
        const std::vector<std::string> lines =
            failureLinesOf(printed, "merchantTransIDvalidationAPI.php");
        EXPECT_FALSE(lines.empty()) << printed;
        const std::string order = " [tran_id " + kTranId + "]\n";
        for (const std::string& line : lines) {
            EXPECT_EQ(line.substr(line.size() - order.size()), order) << line;
        }
        if (fault == Fault::NoNetwork) {
            // A try with no network sends nothing and still writes its line, each of them.
            EXPECT_GT(lines.size(), 2u) << printed;
            for (const std::string& line : lines) {
                EXPECT_EQ(line, "Kestrova: the gateway exchange merchantTransIDvalidationAPI.php "
                                "failed: not sent: no network connection" + order);
            }
        }
        startAfresh();
    }
}

}  // namespace
}  // namespace kestrova::e2e
