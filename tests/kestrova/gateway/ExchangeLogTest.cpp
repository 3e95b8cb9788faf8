// The developer's line for a failed exchange, made from hostile text: one line, printable, bounded,
// naming the order; in live mode nothing of the gateway's own words but the library's known words,
// in test mode the gateway's words whole with what was sent masked; and cheap whatever it is fed.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/gateway/ExchangeLog.h"
#include "support/TextEncodings.h"

namespace kestrova {
namespace {

const std::string kSubject = "the gateway exchange transact failed";
const std::string kHead = "Kestrova: " + kSubject + ": ";
const std::string kRefused = "the gateway refused the request (status \"fail\"): ";

using test_support::base32Lower;
using test_support::wrapped;

ExchangeLog liveLog(std::optional<std::string> tranId = std::nullopt) {
    return ExchangeLog(kSubject, std::move(tranId), false);
}
ExchangeLog testLog(std::vector<std::string> masked = {},
                    std::optional<std::string> tranId = std::nullopt) {
    return ExchangeLog(kSubject, std::move(tranId), true, std::move(masked));
}
Refusal refusedFor(std::string reason) {
    return Refusal{"the gateway refused the request", "fail", reason};
}
// A reason alone after the subject, as the dropped login's line writes it.
Refusal reasonAlone(std::string reason) {
    return Refusal{"", std::nullopt, reason};
}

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
        const std::string line = testLog().line(reasonAlone(c.why));
        expectOnePrintableLine(line);
        EXPECT_EQ(line, kHead + c.shown + "\n");
        // The library's own account is escaped the same way.
        EXPECT_EQ(liveLog().line(c.why), kHead + c.shown + "\n");
    }
}

TEST(ExchangeLogTest, ALongReasonIsCutAtTheStatedLengthAndTheOrderStays) {
    // The size a hostile gateway once sent, all of it escapes (each byte four times as long).
    const std::string huge(7'340'138, '\x1b');
    for (const std::optional<std::string>& tranId :
         {std::optional<std::string>(), std::optional<std::string>("ORDER-77")}) {
        const std::string tail = tranId ? " [tran_id ORDER-77]\n" : "\n";
        const std::string line = testLog({}, tranId).line(reasonAlone(huge));
        expectOnePrintableLine(line);
        EXPECT_EQ(line.rfind(kHead, 0), 0u);
        EXPECT_NE(line.find(" [cut, 7340138 bytes in all]" + tail), std::string::npos) << line;
        EXPECT_GT(line.size(), ExchangeLog::maxLineBytes - 8) << "the room is used";

        // One that fits exactly is not cut; one byte more is.
        const std::size_t room = ExchangeLog::maxLineBytes - kHead.size() - tail.size();
        EXPECT_EQ(testLog({}, tranId).line(reasonAlone(std::string(room, 'x'))),
                  kHead + std::string(room, 'x') + tail);
        const std::string over = testLog({}, tranId).line(reasonAlone(std::string(room + 1, 'x')));
        EXPECT_NE(over.find("[cut, " + std::to_string(room + 1) + " bytes in all]" + tail),
                  std::string::npos)
            << over;
        EXPECT_LE(over.size(), ExchangeLog::maxLineBytes);
    }
    // A host's tran_id of any length keeps the line in its bound, and is escaped as the rest.
    const std::string line = liveLog(std::string(10'000, '\r')).line("HTTP status 503");
    expectOnePrintableLine(line);
    EXPECT_EQ(line.rfind(kHead + "HTTP status 503 [tran_id \\r\\r", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 5), "...]\n");
}

TEST(ExchangeLogTest, LiveLinesShowTheGatewaysWordsOnlyWhenTheyAreKnownWords) {
    // What a developer can read in live mode: the gateway's refusals written in words.
    const std::vector<std::string> shown = {
        "Invalid CVV",
        "Transaction declined: the CVV does not match",
        "Store Credential Error Or Store is De-active",
        "Invalid device registration",
        "Session expired, please login again",
        "Service temporarily unavailable.",
        "Sorry! Payment failed (insufficient funds).",
        "",
    };
    for (const std::string& reason : shown) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(liveLog("ORDER-77").line(refusedFor(reason)),
                  kHead + kRefused + reason + " [tran_id ORDER-77]\n");
    }

    // Everything else is withheld, whatever form it has: a value as the gateway echoed it, in
    // any writing, or words the library does not know.
    const std::string card = "4111111111111111";
    const std::vector<std::string> withheld = {
        "Card 4111&nbsp;1111&nbsp;1111&nbsp;1111 declined",
        "Card 4111\t1111\t1111\t1111",
        "Card 4,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
        "Card 4111\u20131111\u20131111\u20131111",
        "Card 4111\u00b71111\u00b71111\u00b71111",
        "Card 4111 - - 1111 - - 1111 - - 1111",
        "Card 34 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31",
        "Card 34:31:31:31:31:31:31:31:31:31:31:31:31:31:31:31",
        "Card %25252534%25252531%25252531%25252531",
        "<td>4111</td><td>1111</td><td>1111</td><td>1111</td>",
        "Card \u2463\u2460\u2460\u2460 \u2460\u2460\u2460\u2460",
        "Card \u2074\u00b9\u00b9\u00b9 \u00b9\u00b9\u00b9\u00b9",
        "Card 4\ufe0f\u20e31\ufe0f\u20e31\ufe0f\u20e31\ufe0f\u20e3",
        "Card \uff14\uff11\uff11\uff11",
        "Card \u09ea\u09e7\u09e7\u09e7",
        "Wrong password KESTROVATEST@SIM",
        "Wrong password mis@tsetavortsek",
        "Wrong password k e s t r o v a t e s t @ s i m",
        "Wrong password kestrovatest=40sim",
        "Wrong password a2Vz dHJv dmF0 ZXN0 QHNp bQ==",
        "Wrong password pass=hunterbunny",
        // A password of letters alone, as it is, reversed, upper-cased, spaced.
        "Wrong password hunterbunny",
        "Wrong password ynnubretnuh",
        "Wrong password HUNTERBUNNY",
        "Wrong password h u n t e r b u n n y",
        // A session key in halves; a key of letters alone.
        "Session SK93J expired, then 2ALQ0",
        "Session qkzvbwtr expired",
        // The card in base32, in words of four letters; each digit as a letter; spelled out.
        "Card " + wrapped(base32Lower(card), 4),
        "Card ebbb bbbb bbbb bbbb declined",
        "Wrong CVV seven three seven",
        "Wrong OTP eight three nine two zero one",
        // Known words, written as words are not; too many of them; not set apart by a space.
        "InVaLiD CVV",
        "invalid invalid invalid invalid invalid invalid invalid invalid invalid invalid invalid "
        "invalid invalid",
        "Invalid\u00a0CVV",
        "Invalid  CVV",
        "Invalid... CVV",
        // Realistic texts with values or other languages: the line keeps the order instead.
        "Transaction TXN-1 refused: val_id 2412161234",
        "Call +8801711000000",
        "সেশনের মেয়াদ শেষ, অনুগ্রহ করে আবার লগইন করুন",
        std::string(ExchangeLog::maxShownBytes + 1, 'a'),
    };
    for (const std::string& reason : withheld) {
        SCOPED_TRACE(reason);
        const std::string line = liveLog("ORDER-77").line(refusedFor(reason));
        EXPECT_EQ(line, kHead + kRefused + "its reason was withheld (" +
                            std::to_string(reason.size()) + " bytes) [tran_id ORDER-77]\n");
        // The dropped login's line holds the same rule.
        EXPECT_EQ(
            liveLog().line(reasonAlone(reason)),
            kHead + "its reason was withheld (" + std::to_string(reason.size()) + " bytes)\n");
    }

    // The status word is the gateway's text too.
    const Refusal statusOfItsOwn{"the gateway refused the request", "4111111111111111",
                                 "Invalid CVV"};
    EXPECT_EQ(
        liveLog().line(statusOfItsOwn),
        kHead + "the gateway refused the request (status withheld (16 bytes)): Invalid CVV\n");
    const Refusal known{"the gateway refused the request", "INVALID_TRANSACTION", std::nullopt};
    EXPECT_EQ(
        liveLog().line(known),
        kHead +
            "the gateway refused the request (status \"INVALID_TRANSACTION\"): no reason given\n");
}

TEST(ExchangeLogTest, TestModeWritesTheReasonWholeWithWhatWasSentMasked) {
    // A sandbox refusal as the gateway writes it, quoting the card sent as the library wrote it
    // and as it went on the wire: the rest, ids and numbers included, is the developer's.
    const std::vector<std::string> sent = {"4111 1111 1111 1111", "4111%201111%201111%201111",
                                           "737"};
    const std::string reason =
        "Declined card 4111 1111 1111 1111 (card_no=4111%201111%201111%201111&card_cvv=737): "
        "tran_id TXN-1, val_id 2412161234abc, bank_tran_id 24121612345, request 9f8e7d6c, "
        "at 2024-12-16 10:30:00, /gwprocess/v4/sdk.php, call +8801711000000, invoice 4012888888";
    const std::string masked =
        "Declined card ******************* (card_no=*************************&card_cvv=***): "
        "tran_id TXN-1, val_id 2412161234abc, bank_tran_id 24121612345, request 9f8e7d6c, "
        "at 2024-12-16 10:30:00, /gwprocess/v4/sdk.php, call +8801711000000, invoice 4012888888";
    EXPECT_EQ(testLog(sent, "TXN-1").line(refusedFor(reason)),
              kHead + kRefused + masked + " [tran_id TXN-1]\n");
    // Overlapping occurrences are masked whole.
    EXPECT_EQ(testLog({"abab"}).line(reasonAlone("xabababx")), kHead + "x******x\n");
}

TEST(ExchangeLogTest, ASecretAcrossTheCutIsMaskedInWhatIsShown) {
    // A password starts a little before the line's end, at every offset around it, or early
    // and runs past the end (one longer than the line): no part of it may be shown.
    for (const std::size_t length : {std::size_t{40}, std::size_t{2'000}}) {
        const std::string password(length, 'P');
        for (std::size_t at = 20; at < 520; at += at < 400 ? 97 : 7) {
            SCOPED_TRACE(std::to_string(length) + " at " + std::to_string(at));
            const std::string why = std::string(at, 'a') + password + std::string(600, 'b');
            const std::string line = testLog({password}).line(reasonAlone(why));
            expectOnePrintableLine(line);
            EXPECT_EQ(line.find('P'), std::string::npos) << line;
        }
    }
}

TEST(ExchangeLogTest, TheLinesWorkIsBoundedWhateverTheSecretsAndTheReply) {
    // The worst a search can meet: a long secret, and a long reply that holds it everywhere or
    // almost holds it everywhere. The line reads no more of the reply than it can show.
    const std::string secret(30'000, 'a');
    const std::string nearly = std::string(29'999, 'a') + "b";
    const std::string reply(97'000, 'a');
    for (const bool testMode : {true, false}) {
        SCOPED_TRACE(testMode ? "test mode" : "live mode");
        const ExchangeLog log(kSubject, "ORDER-77", testMode, {secret, nearly});
        const auto start = std::chrono::steady_clock::now();
        const std::string line = log.line(refusedFor(reply));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        expectOnePrintableLine(line);
        EXPECT_NE(line.find("[tran_id ORDER-77]"), std::string::npos);
        // About a millisecond at most (the benchmark's figure); a generous bound for sanitized
        // and loaded builds.
        EXPECT_LT(seconds, 0.05);
    }
}

}  // namespace
}  // namespace kestrova
