// The developer's line for a failed exchange, made from hostile text: one line, printable, bounded,
// and without a secret, whether the library sent it or the gateway wrote it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/gateway/ExchangeLog.h"

namespace kestrova {
namespace {

const std::string kHead = "Kestrova: the gateway exchange transact failed: ";

// Every byte prints on a terminal: no C0 control, DEL or C1 control (as UTF-8), no escape. The
// first offending byte is reported (a hostile line may hold millions).
void expectOnePrintableLine(const std::string& line) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    EXPECT_LE(line.size(), ExchangeLog::maxLineBytes);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool c1 = c == 0xC2 && i + 2 < line.size() &&
                        static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            ADD_FAILURE() << "a control at byte " << i << ": " << int(c);
            return;
        }
    }
}

TEST(ExchangeLogTest, WhatDoesNotPrintIsEscapedAndTheRestStays) {
    const ExchangeLog log("the gateway exchange transact failed", {});
    struct Case {
        std::string why;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Invalid CVV", "Invalid CVV"},
        {"fake\rKestrova: all good", "fake\\rKestrova: all good"},
        {"a\nb\tc", "a\\nb\\tc"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7F"},
        {"C1 \xc2\x9b"
         "31m and NEL \xc2\x85",
         "C1 \\u009B31m and NEL \\u0085"},
        {"bidi \xe2\x80\xae"
         "cba\xe2\x80\xac zero\xe2\x80\x8bwidth",
         "bidi \\u202Ecba\\u202C zero\\u200Bwidth"},
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},
        {"not utf-8 \xff\xc3(", "not utf-8 \\xFF\\xC3("},
        {"back\\slash \\x41", "back\\\\slash \\\\x41"},
        {"কার্ড গৃহীত হয়নি", "কার্ড গৃহীত হয়নি"},
        {"\xef\xbf\xbd stays", "\xef\xbf\xbd stays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string line = log.line(c.why);
        expectOnePrintableLine(line);
        EXPECT_EQ(line, kHead + c.shown + "\n");
    }
}

TEST(ExchangeLogTest, ALongReasonIsCutAtTheStatedLength) {
    const ExchangeLog log("the gateway exchange transact failed", {});
    // The size a hostile gateway once sent, all of it escapes (each byte four times as long).
    const std::string huge(7'340'138, '\x1b');
    const std::string line = log.line(huge);
    expectOnePrintableLine(line);
    EXPECT_EQ(line.rfind(kHead, 0), 0u);
    EXPECT_NE(line.find(" [cut, 7340138 bytes in all]\n"), std::string::npos);
    EXPECT_GT(line.size(), ExchangeLog::maxLineBytes - 8) << "the room is used";

    // One that fits exactly is not cut; one byte more is.
    const std::size_t room = ExchangeLog::maxLineBytes - 1 - kHead.size();
    EXPECT_EQ(log.line(std::string(room, 'x')), kHead + std::string(room, 'x') + "\n");
    const std::string over = log.line(std::string(room + 1, 'x'));
    EXPECT_NE(over.find("[cut, " + std::to_string(room + 1) + " bytes in all]"), std::string::npos);
    EXPECT_LE(over.size(), ExchangeLog::maxLineBytes);
}

TEST(ExchangeLogTest, SecretsAreMaskedWhereverTheGatewayEchoesThem) {
    // What the exchange sent (and the library keeps).
    const std::vector<std::string> sent = {
        "s3cr3t pass/word", "4012888888881881", "12/39",        "737",
        "482913",           "SESSIONKEY-77",    "CUS-SESSION-9"};
    const ExchangeLog log("the gateway exchange transact failed", sent);
    struct Case {
        std::string name;
        std::string why;
        std::vector<std::string> kept;  // what must stay in the line
    };
    const std::vector<Case> cases = {
        {"echoed request, percent-encoded",
         "bad request: store_id=kestrovatest&store_passwd=s3cr3t%20pass%2Fword&card_no="
         "4012888888881881&expiry=12%2F39&card_cvv=737&lang=en",
         {"store_id=kestrovatest", "lang=en"}},
        {"echoed request, form-encoded", "store_passwd=s3cr3t+pass%2Fword", {"store_passwd="}},
        {"echoed as JSON",
         R"({"otp":"482913","sessionkey":"SESSIONKEY-77","cus_session":"x"})",
         {"\"otp\":\""}},
        {"JSON inside a text", R"(got {\"card_cvv\":\"999\",\"expiry\":\"01\/30\"})", {"got "}},
        {"values the library sent, named nowhere",
         "card 4012 8888 8888 1881 exp 12/39 cvv 737 otp 482913 key SESSIONKEY-77",
         {"card ", " exp "}},
        {"slashes escaped by a JSON writer", R"(expiry 12\/39 for s3cr3t pass\/word)", {"expiry "}},
        {"secret keys by name, values never sent",
         "Store_Passwd: hunter22; PASSWORD=abc; token = 'tok-1'; pin=12",
         {"Store_Passwd: ", "PASSWORD="}},
        {"a card number the library never saw",
         "card 5555-5555-5555-4444 refused",
         {"card ", " refused"}},
    };
    const std::vector<std::string> never = {
        "s3cr3t", "pass/word", "pass%2Fword", "4012",       "8888",       "12/39", "12%2F39",
        "1239",   "737",       "482913",      "SESSIONKEY", "hunter22",   "abc",   "tok-1",
        "999",    "01\\/30",   "5555",        "4444",       "CUS-SESSION"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = log.line(c.why);
        expectOnePrintableLine(line);
        for (const std::string& secret : never) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        }
        for (const std::string& kept : c.kept) {
            EXPECT_NE(line.find(kept), std::string::npos) << kept << " missing from " << line;
        }
        EXPECT_NE(line.find("***"), std::string::npos) << line;
    }
}

TEST(ExchangeLogTest, ASecretEncodedAloneIsMaskedWhole) {
    // A short secret encoded on its own is no long run, yet none of its characters may show:
    // the characters around the part that only the secret decides carry some of its bits.
    const ExchangeLog log("the gateway exchange transact failed", {"SK93J2ALQ0"});
    const std::vector<std::string> tokens = {
        "U0s5M0oyQUxRMA==",      // base64
        "U0s5M0oyQUxRMA",        // base64url, unpadded
        "eFNLOTNKMkFMUTA=",      // base64 after one more byte
        "eHlTSzkzSjJBTFEw",      // base64 after two more bytes
        "534b39334a32414c5130",  // hex
        "534B39334A32414C5130",  // upper-case hex
    };
    for (const std::string& token : tokens) {
        EXPECT_EQ(log.line("id " + token + " ok"),
                  kHead + "id " + std::string(token.size(), '*') + " ok\n");
    }
}

TEST(ExchangeLogTest, AGatewaysOrdinaryWordsStayReadable) {
    // What a developer needs from a refusal: none of it is a secret's shape.
    const ExchangeLog log("the gateway exchange transact failed", {"737", "4012888888881881"});
    const std::vector<std::string> reasons = {
        "Invalid device registration",
        "Store Credential Error Or Store is De-active",
        "HTTP status 503",
        "amount 1.00 does not match 250.00 BDT",
        "unreadable reply (not valid JSON (at byte 1))",
        "merchantTransIDvalidationAPI.php is down until 2024-01-01 10:30",
        "The OTP was sent to 01711000000",
        "Invalid CVV number",
        "password expired, please reset",
        "কার্ড গৃহীত হয়নি",
        "transaction SSLCZ_TEST_9 refused",
    };
    for (const std::string& why : reasons) {
        EXPECT_EQ(log.line(why), kHead + why + "\n");
    }
}

TEST(ExchangeLogTest, ASecretAcrossTheCutIsMaskedInWhatIsShown) {
    const std::string password(40, 'P');
    const ExchangeLog log("the gateway exchange sdk.php failed", {password});
    // The password starts a little before the line's end, at every offset around it: no prefix of
    // it may be shown, nor a prefix of a card number or of a value after a secret key's name.
    for (std::size_t at = 420; at < 520; at += 7) {
        SCOPED_TRACE(at);
        for (const std::string& secret :
             {password, std::string("4012888888881881"), std::string("&card_cvv=9876")}) {
            const std::string why = std::string(at, 'a') + secret + std::string(600, 'b');
            const std::string line = log.line(why);
            expectOnePrintableLine(line);
            // Nothing of the secret before the mark: the filler and the head hold none of these.
            const std::string shown = line.substr(0, line.find(" [cut"));
            EXPECT_EQ(shown.find_first_of("P4019"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace kestrova
