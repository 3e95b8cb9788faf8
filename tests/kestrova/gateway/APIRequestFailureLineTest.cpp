// Every exchange that fails tells the developer in one line on standard error (an HTTP error, a
// reply that cannot be read, a reply that turns the request down), and hands its caller a text
// that a customer may read: the platform's sentence, never the reader's account.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "APIRequestFixture.h"
#include "ExchangeCases.h"
#include "RealRefusalTexts.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/Text.h"
#include "support/SecretPieceCheck.h"
#include "support/TextEncodings.h"

namespace kestrova::gateway_test {
namespace {

using test_support::base64;
using test_support::characterReferences;
using test_support::hex;
using test_support::jsonEscapes;
using test_support::jsonText;
using test_support::percentEveryByte;

// The name that the line gives the exchange: its path below the service's base.
std::string lineName(const std::string& path) {
    const std::string customerBase = "api.php/";
    const std::size_t at = path.find(customerBase);
    return at != std::string::npos ? path.substr(at + customerBase.size())
                                   : path.substr(path.rfind('/') + 1);
}

// The lines of the exchange `name` in what was captured, each after its head.
std::vector<std::string> linesOf(const std::string& captured, const std::string& name) {
    std::vector<std::string> lines = test_support::failureLinesOf(captured, name);
    for (std::string& line : lines) line.erase(0, test_support::failureLineHead(name).size());
    return lines;
}

class FailureLineTest : public GatewayClientTest {
protected:
    // Starts the exchange, waits for its continuation and returns what it wrote on standard error.
    static std::string run(const ExchangeCase& exchange, const std::shared_ptr<Outcome>& outcome) {
        ::testing::internal::CaptureStderr();
        exchange.start(Credentials{}, outcome);
        // The transaction query waits on the clock before trying again.
        const bool done = runUntilDoneMovingTheClock(outcome);
        std::string captured = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done);
        return captured;
    }
};

// Live mode, with registration values and sessions shaped as the gateway issues them, while the
// library keeps the store password and a session key.
struct LiveValues {
    Credentials c;
    std::string sessionKey = "SK93J2ALQ0";
    // What a refusal must never show, in any form.
    std::vector<std::string> secrets() const {
        return {"4111 1111 1111 1111", "4111111111111111", "12/39", "123", c.regId, c.encKey,
                c.loginSession, c.customerSession, "kestrovatest@sim", sessionKey};
    }
};

class LiveRefusalTest : public FailureLineTest {
protected:
    void SetUp() override {
        FailureLineTest::SetUp();
        resetRunModeLatchForTesting();
        dataHandler().volqObject = std::make_shared<VOLQ>(false);
        live_.c.regId = "K7QX2M9PZ4LD8WTF3N6B";
        live_.c.encKey = "e8d0c4f1a9b37e25";
        live_.c.loginSession = "LS7731KQ";
        // Of letters alone: only what was sent can hide it.
        live_.c.customerSession = "abqzkwtr";
        dataHandler().integrationInformation = std::make_shared<IntegrationInformation>(
            "kestrovatest", "kestrovatest@sim", 1500, "BDT", "TXN-1", "goods");
        dataHandler().setSessionKey(live_.sessionKey);
    }
    void TearDown() override {
        dataHandler().integrationInformation.reset();
        dataHandler().customerInformation.reset();
        dataHandler().productInformation.reset();
        dataHandler().setSessionKey(std::nullopt);
        FailureLineTest::TearDown();
    }

    struct Refused {
        gateway_sim::RecordedRequest request;
        std::string line;  // after its head
    };
    // A new card's payment that the gateway refuses (status "FAILED") with the message `echo`
    // makes of what it received.
    Refused payAndBeRefused(std::function<std::string(const gateway_sim::RecordedRequest&)> echo,
                            const std::string& cardHolder = "Rahim Uddin") {
        sim().clearRequests();
        sim().script(customerPath("transact"),
                     {.status = 200, .bodyFromRequest = [echo](const auto& r) {
                          return R"({"status":"FAILED","message":")" + jsonText(echo(r)) + "\"}";
                      }});
        auto outcome = std::make_shared<Outcome>();
        ::testing::internal::CaptureStderr();
        PayWithCardOrSavedCardRequestModel record = newCardRecord(live_.c, live_.c.customerSession);
        record.name = cardHolder;
        APIRequest::transact(record, recordSuccess<CardPaymentResponseModel>(outcome),
                             recordFailure(outcome));
        const bool done = test_support::runUntil([&] { return outcome->done(); });
        const std::string captured = ::testing::internal::GetCapturedStderr();
        sim().clearScripts();
        EXPECT_TRUE(done);
        Refused refused;
        refused.request = onlyRequest(customerPath("transact"));
        const std::vector<std::string> lines = linesOf(captured, "transact");
        EXPECT_EQ(lines.size(), 1u) << captured;
        if (!lines.empty()) refused.line = lines.front();
        return refused;
    }

    LiveValues live_;
};

// Every piece of `text` `width` bytes long, a few bytes apart.
std::vector<std::string> piecesOf(const std::string& text, std::size_t width) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at + width <= text.size(); at += 3)
        pieces.push_back(text.substr(at, width));
    return pieces;
}

TEST_F(LiveRefusalTest, AnEchoOfTheRequestInAnyFormShowsNoSecret) {
    const std::vector<std::string> secrets = live_.secrets();
    const std::string sessionKey = live_.sessionKey;
    using Echo = std::function<std::string(const gateway_sim::RecordedRequest&)>;
    using Leaks = std::function<std::vector<std::string>(const gateway_sim::RecordedRequest&)>;
    struct Case {
        std::string name;
        Echo echo;    // the refusal's message, made from what the simulator received
        Leaks leaks;  // what must not show in the line
    };
    // The whole request as sent, encoded: in base64 or hex, where any piece of it decodes, no
    // piece of it shows; in escapes, no secret's escaped form (as sent or not).
    const auto whole = [&secrets](std::string name,
                                  std::function<std::string(std::string_view)> encode,
                                  bool piecesDecode) {
        return Case{std::move(name),
                    [encode](const gateway_sim::RecordedRequest& r) {
                        return "Bad request " + encode(r.rawBody);
                    },
                    [encode, piecesDecode, &secrets](const gateway_sim::RecordedRequest& r) {
                        std::vector<std::string> leaks;
                        if (piecesDecode) {
                            // A reason longer than a refusal is cut, not withheld: what the body
                            // holds besides the secrets (keys, names, amounts) may show, no eight
                            // characters of a secret's code at any alignment within the body (the
                            // first and last three depend on the bytes around it).
                            (void)r;
                            for (const std::string& s : secrets) {
                                for (const std::size_t shift : {0u, 1u, 2u}) {
                                    const std::string coded = encode(std::string(shift, '\0') + s);
                                    if (coded.size() < 2 * shift + 6 + 8) continue;
                                    for (const std::string& piece :
                                         piecesOf(coded.substr(2 * shift + 2, coded.size() - 2 * shift - 5), 8))
                                        leaks.push_back(piece);
                                }
                            }
                            return leaks;
                        }
                        for (const std::string& s : secrets) {
                            leaks.push_back(encode(s));
                            leaks.push_back(encode(APIRequest::queryString({{"k", s}}).substr(2)));
                        }
                        return leaks;
                    }};
    };
    // Each value sent, encoded alone: no secret's encoding shows.
    const auto each = [&secrets](std::string name,
                                 std::function<std::string(std::string_view)> encode) {
        return Case{std::move(name),
                    [encode](const gateway_sim::RecordedRequest& r) {
                        std::string text = "Bad values";
                        for (const auto& [key, value] : r.pairs) text += " " + encode(value);
                        return text;
                    },
                    [encode, &secrets](const gateway_sim::RecordedRequest&) {
                        std::vector<std::string> leaks;
                        for (const std::string& s : secrets) leaks.push_back(encode(s));
                        return leaks;
                    }};
    };
    // A fixed message: the values in it are ones the library never sent.
    const auto fixed = [](std::string name, std::string message, std::vector<std::string> leaks) {
        return Case{std::move(name),
                    [message](const gateway_sim::RecordedRequest&) { return message; },
                    [leaks](const gateway_sim::RecordedRequest&) { return leaks; }};
    };
    // The card number sent, its groups joined by `separator`.
    const auto card = [](std::string name, std::string separator) {
        return Case{std::move(name),
                    [separator](const gateway_sim::RecordedRequest& r) {
                        std::string number = r.value("card_no").value_or("");
                        std::string written;
                        for (const char d : number) {
                            if (d == ' ') {
                                written += separator;
                            } else {
                                written += d;
                            }
                        }
                        return "Card " + written + " declined";
                    },
                    [separator](const gateway_sim::RecordedRequest&) {
                        return std::vector<std::string>{"4111", "1111"};
                    }};
    };
    const auto base64Std = [](std::string_view b) { return base64(b, false); };
    const auto base64Url = [](std::string_view b) { return base64(b, true); };
    const auto hexLower = [](std::string_view b) { return hex(b, false); };
    const auto hexUpper = [](std::string_view b) { return hex(b, true); };
    const std::vector<Case> cases = {
        whole("the request in base64", base64Std, true),
        whole("the request in base64url", base64Url, true),
        whole("the request in hex", hexLower, true),
        whole("the request percent-encoded again", percentEveryByte, false),
        whole("the request in JSON escapes", jsonEscapes, false),
        each("each value in base64", base64Std),
        each("each value in base64url", base64Url),
        each("each value in hex", hexLower),
        each("each value in upper-case hex", hexUpper),
        each("each value percent-encoded", percentEveryByte),
        each("each value in JSON escapes", jsonEscapes),
        each("each value in character references", characterReferences),
        fixed("the kept secrets encoded",
              "kept " + base64("kestrovatest@sim", false) + " " + hex(sessionKey, false) + " " +
                  base64(sessionKey, true) + " " + base64("x" + sessionKey, false),
              {base64("kestrovatest@sim", false), hex(sessionKey, false), base64(sessionKey, true),
               base64("x" + sessionKey, false)}),
        card("card number with dots", "."),
        card("card number with slashes", "/"),
        card("card number with underscores", "_"),
        card("card number with double spaces", "  "),
        card("card number with no-break spaces", "\u00A0"),
        card("card number with narrow no-break spaces", "\u202F"),
        fixed("card number in full-width digits",
              "Card \uFF14\uFF11\uFF11\uFF11 \uFF11\uFF11\uFF11\uFF11 \uFF11\uFF11\uFF11\uFF11 "
              "\uFF11\uFF11\uFF11\uFF11 declined",
              {"\uFF14\uFF11", "\uFF11\uFF11"}),
        fixed("card number in Bangla digits",
              "Card \u09EA\u09E7\u09E7\u09E7\u09E7\u09E7\u09E7"
              "\u09E7\u09E7\u09E7\u09E7\u09E7\u09E7\u09E7\u09E7\u09E7",
              {"\u09EA\u09E7", "\u09E7\u09E7"}),
        fixed("CVV2=", "Check CVV2=123 please", {"123"}),
        fixed("cvc=", "Check cvc=123", {"123"}),
        fixed("csc:", "Check csc: 123", {"123"}),
        fixed("expiry after a key", "Wrong exp_date=12/39", {"12", "39"}),
        fixed("expiry as digits", "Card expiring 1239 refused", {"1239"}),
        // A value sent after a key the library does not send, whole or cut by a mark.
        fixed("sessionid=", "Expired sessionid=" + live_.c.customerSession,
              {live_.c.customerSession}),
        fixed("access_token=", "Denied access_token=abqz.kwtr", {"abqz", "kwtr"}),
        fixed("Bearer", "Denied Authorization: Bearer " + sessionKey, {sessionKey}),
        fixed("store_pass=", "Wrong store_pass=kestrovatest@sim", {"kestrovatest", "sim"}),
    };

    for (const Case& kase : cases) {
        SCOPED_TRACE(kase.name);
        const Refused refused = payAndBeRefused(kase.echo);
        const std::string& line = refused.line;
        // Withheld, or shown with its runs of figures marked: what the gateway wrote around the
        // values may stay, nothing of them.
        const std::string head = "the gateway refused the request (status \"FAILED\"): ";
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        const std::string order = " [tran_id TXN-1]\n";
        EXPECT_TRUE(line.size() > order.size() &&
                    line.compare(line.size() - order.size(), order.size(), order) == 0)
            << line;
        std::vector<std::string> leaks = kase.leaks(refused.request);
        leaks.insert(leaks.end(), secrets.begin(), secrets.end());
        for (const std::string& leak : leaks) {
            // The line writes a backslash as two.
            std::string written;
            for (const char ch : leak)
                written += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
            EXPECT_EQ(line.find(written), std::string::npos) << leak << " in " << line;
        }
        // Nothing of four characters in a row of a secret (what the other values sent are, the
        // gateway's words around them, may show).
        const std::string shown =
            line.substr(head.size(), line.size() - head.size() - order.size());
        for (const std::string& secret : secrets) {
            EXPECT_EQ(test_support::leakedPiece(shown, test_support::comparable(secret),
                                                SecretPieces::pieceLength),
                      "")
                << secret << " in " << shown;
        }
    }
}

TEST_F(LiveRefusalTest, ARefusalAsGatewaysWriteThemKeepsItsWords) {
    // Refusals as real gateways write them: with codes, counts, amounts, ids, field names, in
    // English and in Bangla. None holds a piece of a secret sent, so each shows as written: the
    // order's tran_id, amounts and codes are no secrets.
    for (const std::string refusal :
         {"Your card was declined (Code 05: Do Not Honor)",
          "OTP verification failed. 2 attempts remaining",
          "Mandatory field missing: cus_phone",
          "Duplicate tran_id: TXN-1 was already used",
          "Duplicate tran_id TXN-20241216-0042",
          "EMI is not available for amount below BDT 5,000",
          "Insufficient funds (Code 51)",
          "Transaction declined by issuer: Expired Card (54)",
          "Invalid card number. Please check and try again.",
          "3D Secure authentication failed",
          "Daily transaction limit exceeded for this card",
          "Amount exceeds the maximum limit of BDT 500,000 per transaction",
          "Invalid store_id or store_passwd",
          "Session timed out after 30 minutes. Please start a new payment.",
          "Your bKash account has insufficient balance",
          "Card not supported for this merchant",
          "Customer session expired, please login again",
          "Service Unavailable. Please try again later.",
          "Invalid EMI tenure: 7 months is not allowed",
          "Card ending with 1881 is already saved",
          "Request rejected: invalid signature (error code 1004)",
          "Payment failed: card_cvv is required",
          "You don't have enough balance. Please try again",
          "আপনার কার্ডটি প্রত্যাখ্যান করা হয়েছে",
          "অপর্যাপ্ত ব্যালেন্স। অনুগ্রহ করে আবার চেষ্টা করুন",
          "ওটিপি সঠিক নয়, আর ২ বার চেষ্টা করতে পারবেন",
          "সেশনের মেয়াদ শেষ, অনুগ্রহ করে আবার লগইন করুন",
          "৫,০০০ টাকার নিচে ইএমআই প্রযোজ্য নয়"}) {
        SCOPED_TRACE(refusal);
        const Refused refused =
            payAndBeRefused([refusal](const gateway_sim::RecordedRequest&) { return refusal; });
        EXPECT_EQ(refused.line, "the gateway refused the request (status \"FAILED\"): " + refusal +
                                    " [tran_id TXN-1]\n");
    }
    // A number of one or two digits that stands alone in a secret sent is not shown: the expiry
    // sent is 12/39.
    const Refused expiry = payAndBeRefused(
        [](const gateway_sim::RecordedRequest&) { return "Invalid expiry month 12, year 39"; });
    EXPECT_EQ(expiry.line,
              "the gateway refused the request (status \"FAILED\"): Invalid expiry "
              "month *, year * [tran_id TXN-1]\n");
}

// The words of letters of `text`: its runs of letters and marks, of any script, that hold no
// figure (a run with a figure, "E1043" or "30s", is a code).
std::vector<std::string> wordsOfLetters(const std::string& text) {
    std::vector<std::string> words;
    std::string run;
    bool figure = false;
    const auto end = [&] {
        if (!run.empty() && !figure) words.push_back(run);
        run.clear();
        figure = false;
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = platform::decodeUTF8At(text, at);
        if (platform::CharacterSet::letters().contains(c)) {
            run.append(text, start, at - start);
        } else if (platform::CharacterSet::numbers().contains(c)) {
            run.append(text, start, at - start);
            figure = true;
        } else {
            end();
        }
    }
    end();
    return words;
}

TEST_F(LiveRefusalTest, RefusalsAsTheWorldWritesThemKeepEveryWordOfLetters) {
    // A payment as a host fills it: the session's request sent all of this, and the gateway may
    // quote any of it. None of the refusals holds a piece of a secret of it, so every word of
    // letters stays on the line. (The customer's e-mail is one that shares no four letters in a
    // row with these texts: "example.com" would hide the "mple" of "complete", as it should.)
    dataHandler().integrationInformation = std::make_shared<IntegrationInformation>(
        "testbox", "qwerty", 1500.00, "BDT", "KST-20261216-0001", "Clothing");
    dataHandler().customerInformation = std::make_shared<CustomerInformation>(
        "Karim Uddin", "kuddin@mailbox.bd", "House 12, Road 5, Dhanmondi, Dhaka", "Dhaka", "1205",
        "Bangladesh", "01711111111");
    dataHandler().productInformation =
        std::make_shared<ProductInformation>("T-shirt", "Clothing", nullptr);
    const std::string head = "the gateway refused the request (status \"FAILED\"): ";
    const std::string order = " [tran_id KST-20261216-0001]\n";
    for (const test::RealRefusal& refusal : test::realRefusals) {
        const std::string text(refusal.text);
        SCOPED_TRACE(std::string(refusal.who) + ": " + text);
        const Refused refused = payAndBeRefused(
            [text](const gateway_sim::RecordedRequest&) { return text; }, "Karim Uddin");
        const std::string& line = refused.line;
        ASSERT_GT(line.size(), head.size() + order.size()) << line;
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - order.size()), order) << line;
        const std::string shown =
            line.substr(head.size(), line.size() - head.size() - order.size());
        const std::vector<std::string> kept = wordsOfLetters(shown);
        for (const std::string& word : wordsOfLetters(text)) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), word), kept.end())
                << word << " not in " << shown;
        }
    }
}

TEST_F(LiveRefusalTest, AStorePasswordThatIsAnOrdinaryWordIsHiddenWhenEchoed) {
    // A password is what the host chose: an ordinary word too. The library keeps it and sent it
    // with the session; an echo of it, however written, shows nothing of it.
    struct Echo {
        std::string name;
        std::function<std::string(const std::string&)> write;
    };
    const std::vector<Echo> echoes = {
        {"as it is", [](const std::string& p) { return "Wrong store password " + p; }},
        {"after its key", [](const std::string& p) { return "Invalid store_passwd=" + p; }},
        {"upper-cased", [](const std::string& p) { return "Wrong password " + platform::uppercased(p); }},
        {"capitalised, in quotes",
         [](const std::string& p) {
             return "Password \"" + platform::uppercased(p.substr(0, 1)) + p.substr(1) +
                    "\" is not valid";
         }},
        {"spaced",
         [](const std::string& p) { return "Wrong password " + test_support::wrapped(p, 1); }},
        {"reversed",
         [](const std::string& p) { return "Wrong password " + std::string(p.rbegin(), p.rend()); }},
        {"in base64", [](const std::string& p) { return "Bad credential " + base64(p, false); }},
        {"in hex", [](const std::string& p) { return "Bad credential " + hex(p, false); }},
    };
    for (const std::string password : {"merchant", "secure_payment"}) {
        dataHandler().integrationInformation = std::make_shared<IntegrationInformation>(
            "kestrovatest", password, 1500, "BDT", "TXN-1", "goods");
        for (const Echo& echo : echoes) {
            SCOPED_TRACE(password + ", " + echo.name);
            const std::string message = echo.write(password);
            const Refused refused = payAndBeRefused(
                [message](const gateway_sim::RecordedRequest&) { return message; });
            const std::string line = platform::lowercased(refused.line);
            for (const std::string& leak :
                 {std::string("merchant"), std::string("secure"), std::string("payment"),
                  std::string("tnahcrem"), std::string("tnemyap"), hex(password, false),
                  platform::lowercased(base64(password, false).substr(0, 8)), std::string("m e r"),
                  std::string("s e c")}) {
                EXPECT_EQ(line.find(leak), std::string::npos) << leak << " in " << refused.line;
            }
        }
    }
}

TEST_F(LiveRefusalTest, ACodedEchoOfTheCardShowsNoneOfItsDigits) {
    // A gateway that writes the card sent (4111 1111 1111 1111) in a code of its own (pairs of
    // digits with a word between them, or three to a field) still writes its digits in order:
    // the card is compared on the text's digits alone, so each of them is masked and the words
    // between stay.
    for (const auto& [echo, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Card 41 a 11 a 11 a 11 a 11 a 11 a 11 a 11 declined",
              "Card * a * a * a * a * a * a * a * declined"},
             {"p1=411&p2=111&p3=111&p4=111&p5=111&p6=1", "p1=*&p2=*&p3=*&p4=*&p5=*&p6=*"},
             // Eight of its digits in order, a four and ones, though they change only once.
             {"4q1q1q1q1q1q1q1q", "*q*q*q*q*q*q*q*q"},
             // (Seven show: a run of ones is any amount's.)
             {"4q1q1q1q1q1q1q", "4q1q1q1q1q1q1q"}}) {
        const Refused other = payAndBeRefused(
            [echo = echo](const gateway_sim::RecordedRequest&) { return echo; });
        EXPECT_EQ(other.line, "the gateway refused the request (status \"FAILED\"): " + shown +
                                  " [tran_id TXN-1]\n");
    }
}

TEST_F(FailureLineTest, ACardPaymentTheGatewayRefusesWritesOneLine) {
    // The simulator knows no such device: it turns the payment down.
    const Credentials credentials;
    auto outcome = std::make_shared<Outcome>();
    ::testing::internal::CaptureStderr();
    APIRequest::transact(newCardRecord(credentials, credentials.customerSession),
                         recordSuccess<CardPaymentResponseModel>(outcome), recordFailure(outcome));
    ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
    const std::string captured = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome->successes, 1) << "the refusal is still the caller's reply to judge";
    EXPECT_EQ(linesOf(captured, "transact"),
              std::vector<std::string>{"the gateway refused the request (status \"fail\"): "
                                       "Invalid device registration\n"});
}

TEST_F(FailureLineTest, EachExchangeWritesOneLineForEachWayItFails) {
    // A refusal that echoes what was sent, in the gateway's own hostile words.
    const std::string echo =
        R"(Refused\u001b[2J\r by rule; store_passwd=kestrovatest%40sim&card_no=4111+1111+1111+1111)"
        R"(&card_cvv=123&otp=123456&cus_session=CUSTOMER-SESSION-1 for 4111 1111 1111 1111)";
    const std::string refusalBody =
        R"({"status":"FAILED","message":")" + echo + R"(","failedreason":")" + echo + R"("})";
    // The library's keys of what is secret: in test mode their values, as sent and as they went
    // on the wire, are masked wherever the reason quotes them.
    const std::vector<std::string> secretKeys = {
        "card_cvv",   "card_no",     "cus_session", "enc_key",      "expiry", "otp",      "reg_id",
        "session_id", "session_key", "sessionkey",  "store_passwd", "token",  "token_key"};
    for (const ExchangeCase& exchange : exchanges()) {
        const std::string name = lineName(exchange.path);
        SCOPED_TRACE(name);

        // The server's error page: the status for the developer, the platform's sentence for
        // whoever shows the failure.
        sim().clearRequests();
        sim().script(exchange.path, {.status = 500,
                                     .body = "<html>Internal Server Error</html>",
                                     .contentType = "text/html"});
        auto failed = std::make_shared<Outcome>();
        std::string captured = run(exchange, failed);
        ASSERT_EQ(failed->failures, 1);
        EXPECT_EQ(failed->message, platform::kDecodingErrorDescription);
        // The transaction query only reads, so an error page is tried again, each try logged.
        const std::size_t tries = received(exchange.path).size();
        EXPECT_EQ(tries > 1, exchange.path == kQueryPath) << tries;
        EXPECT_EQ(linesOf(captured, name), std::vector<std::string>(tries, "HTTP status 500\n"));

        // A reply that is not JSON, with a success status.
        sim().script(exchange.path, {.status = 200, .body = "oops"});
        auto unreadable = std::make_shared<Outcome>();
        captured = run(exchange, unreadable);
        ASSERT_EQ(unreadable->failures, 1);
        EXPECT_EQ(unreadable->message, platform::kDecodingErrorDescription);
        EXPECT_EQ(linesOf(captured, name),
                  std::vector<std::string>{"unreadable reply (not valid JSON (at byte 1))\n"});

        // A reply that turns the request down. The device token's reply and the transaction
        // query's answer are no refusal: the query's status is the payment's, for the host.
        sim().script(exchange.path, {.status = 200, .body = refusalBody});
        sim().clearRequests();
        auto refused = std::make_shared<Outcome>();
        captured = run(exchange, refused);
        ASSERT_EQ(refused->successes, 1);
        const std::vector<std::string> lines = linesOf(captured, name);
        if (name == "get_token" || name == "merchantTransIDvalidationAPI.php") {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        if (name == "send_checkout_otp" || name == "resend_checkout_otp") {
            // Only "fail" turns a one-time password's send down; any other status sent it.
            EXPECT_TRUE(lines.empty()) << lines.front();
            sim().script(
                exchange.path,
                {.status = 200, .body = R"({"status":"FAIL","message":"Invalid number"})"});
            auto otpRefused = std::make_shared<Outcome>();
            EXPECT_EQ(linesOf(run(exchange, otpRefused), name),
                      std::vector<std::string>{
                          "the gateway refused the request (status \"FAIL\"): Invalid number\n"});
            sim().clearScripts();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << captured;
        const std::string& line = lines.front();
        const std::string what = name == "sdk.php" ? "to open the session" : "the request";
        EXPECT_EQ(line.rfind("the gateway refused " + what +
                                 " (status \"FAILED\"): Refused\\x1B[2J\\r by rule; store_passwd=",
                             0),
                  0u)
            << line;
        for (const auto& [key, value] : onlyRequest(exchange.path).pairs) {
            if (std::find(secretKeys.begin(), secretKeys.end(), key) == secretKeys.end()) continue;
            for (const std::string& form :
                 {value, APIRequest::queryString({{"", value}}).substr(1)}) {
                EXPECT_EQ(line.find(form), std::string::npos) << key << " in " << line;
            }
        }
        sim().clearScripts();
    }
}

TEST_F(FailureLineTest, ASecretTheGatewayHandsOverItsBoundIsRefusedAtItsExchange) {
    // The login session, the device registration and the customer's session are kept and sent
    // back by the library: one longer than it takes fails its exchange as a reply that cannot be
    // read, with a line that says why; one at the bound is taken. (The session key's bound is
    // the result check's request line: APIRequestSessionKeyTest.)
    const std::size_t bound = APIRequest::maxHandedSecretBytes;
    const auto longOr = [](bool over, std::size_t bound) {
        return over ? std::string(30'000, 'k') : std::string(bound, 'k');
    };
    struct Case {
        std::string exchange;
        std::string name;  // as the line names it
        std::function<std::string(const std::string&)> body;
    };
    const std::vector<Case> cases = {
        {"initiateSession", "login session",
         [](const std::string& v) {
             return R"({"status":"SUCCESS","sessionkey":"K","loginTransSession":")" + v + "\"}";
         }},
        {"getDeviceToken", "device registration",
         [](const std::string& v) {
             return R"({"status":"success","data":{"reg_id":")" + v + R"(","enc_key":"E"}})";
         }},
        {"getDeviceToken", "encryption key",
         [](const std::string& v) {
             return R"({"status":"success","data":{"reg_id":"R","enc_key":")" + v + "\"}}";
         }},
        {"verifyCheckoutOTP", "customer session",
         [](const std::string& v) {
             return R"({"status":"SUCCESS","data":{"status":"success","data":{"custSession":")" +
                    v + "\"}}}";
         }},
    };
    const std::vector<ExchangeCase> all = exchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExchangeCase exchange =
            *std::find_if(all.begin(), all.end(),
                          [&](const ExchangeCase& e) { return e.operation == c.exchange; });
        for (const bool over : {true, false}) {
            sim().script(exchange.path, {.status = 200, .body = c.body(longOr(over, bound))});
            auto outcome = std::make_shared<Outcome>();
            const std::string captured = run(exchange, outcome);
            const std::vector<std::string> lines = linesOf(captured, lineName(exchange.path));
            if (!over) {
                EXPECT_EQ(outcome->successes, 1) << captured;
                EXPECT_TRUE(lines.empty()) << captured;
                continue;
            }
            EXPECT_EQ(outcome->successes, 0);
            ASSERT_EQ(outcome->failures, 1) << captured;
            EXPECT_EQ(outcome->message, platform::kDecodingErrorDescription);
            EXPECT_EQ(lines, std::vector<std::string>{"unreadable reply (the " + c.name +
                                                      " it hands is 30000 bytes long, over the " +
                                                      std::to_string(bound) + " taken)\n"});
        }
        sim().clearScripts();
    }
}

}  // namespace
}  // namespace kestrova::gateway_test
