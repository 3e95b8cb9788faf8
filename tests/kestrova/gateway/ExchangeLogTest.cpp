// The developer's line for a failed exchange, made from hostile text: one line, printable, bounded,
// naming the order; in live mode the gateway's words but what could be a value sent, in test mode
// the gateway's words whole with what was sent masked; and cheap whatever it is fed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kestrova/core/SecretPieces.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/Text.h"
#include "support/Sanitizers.h"
#include "support/SecretPieceCheck.h"
#include "support/TextEncodings.h"

namespace kestrova {
namespace {

const std::string kSubject = "the gateway exchange transact failed";
const std::string kHead = "Kestrova: " + kSubject + ": ";
const std::string kRefused = "the gateway refused the request (status \"fail\"): ";

using test_support::base32Lower;
using test_support::base64;
using test_support::characterReferences;
using test_support::comparable;
using test_support::hex;
using test_support::jsonEscapes;
using test_support::leakedPiece;
using test_support::unshownWidth;
using test_support::percentEveryByte;
using test_support::quotedPrintable;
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

TEST(ExchangeLogTest, LiveLinesShowTheGatewaysWordsButNothingThatCouldBeAValueSent) {
    // What was sent: a card as typed and as sent, its CVV, a one-time password, passwords (one of
    // letters alone), a session of letters alone, a session key, an email.
    const std::vector<std::string> sent = {
        "4111111111111111", "4111 1111 1111 1111", "737",        "839201",           "kestrovatest@sim",
        "hunterbunny",      "qkzvbwtr",            "SK93J2ALQ0", "rahim@example.com", "4539148803436467"};
    const ExchangeLog log(kSubject, "ORDER-77", false, sent);
    const ExchangeLog alone(kSubject, std::nullopt, false, sent);
    // What a developer reads in live mode, and what the line writes instead (empty: the text).
    struct Case {
        std::string reason;
        std::string shown;
    };
    const std::string card = "4111111111111111";
    const std::vector<Case> cases = {
        {"Invalid CVV", ""},
        {"Transaction declined: the CVV does not match", ""},
        {"Store Credential Error Or Store is De-active", ""},
        {"Sorry! Payment failed (insufficient funds).", ""},
        {"", ""},
        // Words, codes and numbers as they are written, in any script, with their punctuation:
        // none is a piece of a secret.
        {"INVALID CARD", ""},
        {"Your bKash wallet is blocked", ""},
        {"You don't have enough balance; it's not available", ""},
        {"You don\u2019t have enough balance", ""},
        {"Missing: cus_add1, productCategory, STORE_PASSWD", ""},
        {"INVALID_TRANSACTION", ""},
        {"কার্ড গৃহীত হয়নি", ""},
        {"মেয\u09BCাদ শেষ হয\u09BCেছে", ""},
        {"Invalid\u00a0CVV... (see \u2014 \"docs\")", ""},
        {"Карта отклонена", ""},
        {"Code 05: Do Not Honor", ""},
        {"আর ২ বার চেষ্টা করুন", ""},
        {"Limit is BDT 5,000.00 per day", ""},
        {"Code 05 51, retry after 120 s", ""},
        {"Transaction TXN-1 refused at 2024-12-16 10:30:00", ""},
        {"3D Secure failed: E1042, CVV2, RSK-88213", ""},
        {"Call +8801711000000 or 16234", ""},
        {"ভুল সিভিভি নয় নয় নয়", ""},
        {"InVaLiD CVV, deviceFingerprintMismatch", ""},
        {"Key " + std::string(41, 'q') + " rejected", ""},
        // A store's name that shares four letters in a row with a password sent is one with it.
        {"Sorry, Kestrova Test Store cannot take this card", "Sorry, *tore cannot take this card"},
        {"Session qkzv-12 expired", "Session *-12 expired"},
        // The card, however its digits are written and whatever stands between them.
        // (The card "4111111111111111" whole; a part of it tells nothing of it, "4111" and
        // "1111" stand in any text: the forms are those of a card whose digits tell.)
        {"Card 4111 1111 1111 1111 declined", "Card * declined"},
        {"Card 4,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "Card *"},
        {"Card 4539 1488 0343 6467 declined", "Card * declined"},
        {"Card 4,5,3,9,1,4,8,8,0,3,4,3,6,4,6,7", "Card *"},
        {"Card 34:35:33:39:31:34:38:38:30:33:34:33:36:34:36:37", "Card *"},
        {"Card \u09EA\u09EB\u09E9\u09EF \u09E7\u09EA\u09EE\u09EE", "Card *"},
        {"Card 4539&nbsp;1488&nbsp;0343&nbsp;6467 declined", "Card * declined"},
        {"Card 4539\t1488\t0343\t6467", "Card *"},
        {"Card 4539\u20131488\u20130343\u20136467", "Card *"},
        {"Card 4539 - - 1488 - - 0343 - - 6467", "Card *"},
        {"Card %25252534%25252535%25252533%25252539", "Card *"},
        {"<td>4539</td><td>1488</td><td>0343</td><td>6467</td>",
         "<td>*</td><td>*</td><td>*</td><td>*</td>"},
        {"Card \u2463\u2464\u2462\u2468 \u2460\u2463\u2467\u2467", "Card *"},
        {"Card \u2074\u2075\u00b3\u2079 \u00b9\u2074\u2078\u2078", "Card *"},
        {"Card 4\ufe0f\u20e35\ufe0f\u20e33\ufe0f\u20e39\ufe0f\u20e3", "Card *"},
        {"Card \uff14\uff15\uff13\uff19", "Card *"},
        {"Card \u0664\u0665\u0663\u0669", "Card *"},
        {"Session SK93J expired, then 2ALQ0", "Session * expired, then *"},
        // The CVV and the one-time password spelled out, in English and Bangla.
        {"Wrong CVV seven three seven", "Wrong CVV *"},
        {"Wrong CVV 737", "Wrong CVV *"},
        {"Wrong OTP eight three nine two zero one", "Wrong OTP *"},
        {"ভুল সিভিভি সাত তিন সাত", "ভুল সিভিভি *"},
        // A value sent, as it is, cased, reversed, spaced, after a key, cut by marks, in base64,
        // base32 and hex, whole or in pieces.
        {"Wrong password KESTROVATEST@SIM", "Wrong password *"},
        {"Wrong password mis@tsetavortsek", "Wrong password *"},
        {"Wrong password k e s t r o v a t e s t @ s i m", "Wrong password *"},
        {"Wrong password kestrovatest=40sim", "Wrong password *"},
        {"Wrong password pass=hunterbunny", "Wrong password pass=*"},
        {"Wrong password hunterbunny", "Wrong password *"},
        {"Wrong password ynnubretnuh", "Wrong password *"},
        {"Wrong password HunterBunny", "Wrong password *"},
        {"Wrong password h u n t e r b u n n y", "Wrong password *"},
        {"Wrong password hunter-bunny", "Wrong password *"},
        {"Session qkzvbwtr expired", "Session * expired"},
        {"Session qkzv.bwtr expired", "Session * expired"},
        {"Session cWt6dmJ3dHI= expired", "Session *= expired"},
        {"Invalid email rahim@example.com", "Invalid email *"},
        {"Invalid email RAHIM at EXAMPLE dot COM", "Invalid email * at * dot COM"},
        // Base64 of the session key after a byte of something else.
        {"Key eFNLOTNKMkFMUTA rejected", "Key * rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string shown = c.shown.empty() ? c.reason : c.shown;
        std::string written;  // the line's escapes
        for (const char ch : shown) written += ch == '\t' ? std::string("\\t") : std::string(1, ch);
        EXPECT_EQ(log.line(refusedFor(c.reason)),
                  kHead + kRefused + written + " [tran_id ORDER-77]\n");
        // The dropped login's line holds the same rule.
        EXPECT_EQ(alone.line(reasonAlone(c.reason)), kHead + written + "\n");
    }
    // The card in base32 in words of four letters, and in hex and base64 whole or cut into
    // words: nothing of them stays but marks (and base64's padding).
    for (const std::string& encoded :
         {wrapped(base32Lower(card), 4), test_support::hex(card), wrapped(test_support::hex(card), 6),
          test_support::base64(card), wrapped(test_support::base64("hunterbunny"), 3)}) {
        SCOPED_TRACE(encoded);
        const std::string line = log.line(refusedFor("Card " + encoded));
        const std::string shown = line.substr((kHead + kRefused + "Card ").size());
        EXPECT_EQ(shown.find_first_not_of("*= "), shown.find("[tran_id")) << line;
    }

    // A text longer than a refusal is cut between characters after the rule and marked "…":
    // the code and reference at its start show, and a secret across the cut shows nothing of
    // what stands before it. Only a text the rule cannot read, not UTF-8, is withheld.
    std::string many = "E1042 (RF-7781):";
    while (many.size() <= ExchangeLog::maxGatewayTextCharacters) many += " Do not honour.";
    const std::string across = std::string(ExchangeLog::maxGatewayTextCharacters - 4, 'x') +
                               " hunterbunny " + std::string(40, 'y');
    struct Cut {
        std::string reason, shown;
    };
    for (const Cut& cut :
         {Cut{many, many.substr(0, ExchangeLog::maxGatewayTextCharacters) + "\u2026"},
          Cut{std::string(ExchangeLog::maxGatewayTextCharacters + 1, 'a'),
              std::string(ExchangeLog::maxGatewayTextCharacters, 'a') + "\u2026"},
          Cut{across, across.substr(0, ExchangeLog::maxGatewayTextCharacters - 3) + "*\u2026"},
          Cut{"E1042 \xff\xfe declined",
              "its reason was withheld (" + std::to_string(std::string("E1042 \xff\xfe declined").size()) +
                  " bytes)"}}) {
        SCOPED_TRACE(cut.reason);
        EXPECT_EQ(log.line(refusedFor(cut.reason)),
                  kHead + kRefused + cut.shown + " [tran_id ORDER-77]\n");
    }
    // The bound counts characters: a Bangla refusal of 101 characters (303 bytes) is read as an
    // English one of that length, and shown.
    std::string bangla;
    while (platform::characterCount(bangla) < 101) bangla += "\u0995";  // ক
    EXPECT_EQ(bangla.size(), 303u);
    EXPECT_EQ(log.line(refusedFor(bangla)), kHead + kRefused + bangla + " [tran_id ORDER-77]\n");

    // The status word is the gateway's text too.
    const Refusal statusOfItsOwn{"the gateway refused the request", "4111111111111111",
                                 "Invalid CVV"};
    EXPECT_EQ(alone.line(statusOfItsOwn),
              kHead + "the gateway refused the request (status \"*\"): Invalid CVV\n");
    const Refusal statusSent{"the gateway refused the request", "hunterbunny", "Invalid CVV"};
    EXPECT_EQ(alone.line(statusSent),
              kHead + "the gateway refused the request (status \"*\"): Invalid CVV\n");
    // A password split between the status and the reason: they are read as one.
    const Refusal split{"the gateway refused the request", "hun", "terbunny is wrong"};
    EXPECT_EQ(alone.line(split),
              kHead + "the gateway refused the request (status \"*\"): * is wrong\n");
    const Refusal known{"the gateway refused the request", "INVALID_TRANSACTION", std::nullopt};
    EXPECT_EQ(
        alone.line(known),
        kHead +
            "the gateway refused the request (status \"INVALID_TRANSACTION\"): no reason given\n");
}

std::string reversed(const std::string& text) {
    std::u32string characters = platform::toUTF32(text);
    return platform::toUTF8(std::u32string(characters.rbegin(), characters.rend()));
}

std::string fullWidth(const std::string& text) {
    std::string out;
    for (const char32_t c : platform::toUTF32(text))
        platform::appendUTF8(out, c > 0x20 && c < 0x7F ? c + 0xFEE0 : c);
    return out;
}

// The first `count` characters of a text, and the rest.
std::string firstCharacters(const std::string& text, std::size_t count) {
    return platform::toUTF8(platform::toUTF32(text).substr(0, count));
}
std::string afterCharacters(const std::string& text, std::size_t count) {
    return platform::toUTF8(platform::toUTF32(text).substr(count));
}

TEST(ExchangeLogTest, NothingOfAValueSentShowsInRefusalsMadeOfThem) {
    // Refusals made at random of ordinary words, the values sent (whole, re-cased, cut at their
    // marks) and marks of every kind: nothing of four characters in a row of a value sent shows,
    // wherever it comes from, and every line is one printable line in its bound.
    const std::vector<std::string> pool = {
        "card", "declined", "Payment", "failed", "আপনার", "কার্ডটি", "ব্লক", "riskScoreTooHigh",
        "ERR_TIMEOUT", "Карта", "51", "২", "seven", "নয়", "a", "—", "…"};
    const std::vector<std::string> marks = {" ", " - ", ", ", ": ", "/", ".", "(", ")", "\"",
                                            "\u2014", "\u0964", "\u09F3", "\t", "@"};
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> sent;
        for (int v = 0; v < 4; ++v) {
            std::string value;
            const int parts = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < parts; ++k) {
                if (k > 0) value += marks[random() % marks.size()];
                value += pool[random() % pool.size()];
                if (random() % 2) value += std::to_string(random() % 1000);
            }
            sent.push_back(value);
        }
        std::string reason;
        for (int k = 0; k < 12; ++k) {
            if (k > 0) reason += marks[random() % marks.size()];
            const std::string& value = sent[random() % sent.size()];
            switch (random() % 4) {
                case 0: reason += value; break;
                case 1: reason += platform::uppercased(value); break;
                case 2: reason += value.substr(0, value.find_first_of(" -,:/.(\"'")); break;
                default: reason += pool[random() % pool.size()]; break;
            }
        }
        SCOPED_TRACE(reason);
        // The status is one the values do not hold ("fail" is a piece of "failed").
        const std::string line = ExchangeLog(kSubject, std::nullopt, false, sent)
                                     .line(Refusal{"the gateway refused the request", "X", reason});
        expectOnePrintableLine(line);
        const std::string head = kHead + "the gateway refused the request (status \"X\"): ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const std::string shown = line.substr(head.size());
        // (Four characters of a value in one word, or six in a row whatever stands between them:
        // a word and a digit of it on either side of a bracket tell no more than the pool's
        // words.)
        for (const std::string& value : sent) {
            EXPECT_EQ(leakedPiece(shown, comparable(value), unshownWidth(comparable(value)),
                                  /*inOneWord=*/true),
                      "")
                << value << " in " << line;
            EXPECT_EQ(leakedPiece(shown, comparable(value), SecretPieces::spanLength), "")
                << value << " in " << line;
        }
    }
}

TEST(ExchangeLogTest, NoEchoFormShowsFourCharactersOfASecret) {
    // The secrets of one exchange: a password of words and a year, one of words alone, one with
    // "ß" (folds to "ss"), a Greek one with a final sigma, one with accents, a card, a session key.
    const std::vector<std::string> secrets = {
        "Greenbazaar2024", "greenbazaar",         "Straßenbahn5", "Σίσυφος77",
        "Café-Crème9",     "4111 1111 1111 1111", "SK93J2ALQ0"};
    const ExchangeLog log(kSubject, std::nullopt, false, secrets);
    const std::string head = kHead + "the gateway refused the request (status \"";
    struct Echo {
        std::string status;
        std::string reason;
    };
    struct Form {
        std::string name;
        std::function<Echo(const std::string&)> write;
        bool encoded = false;  // compared as the encoded text: six characters of it
    };
    const auto said = [](std::function<std::string(const std::string&)> write) {
        return [write](const std::string& p) {
            return Echo{"fail", "Invalid store_passwd " + write(p)};
        };
    };
    const std::vector<Form> forms = {
        {"as sent", said([](const std::string& p) { return p; })},
        {"in quotes after a key", said([](const std::string& p) { return "pass='" + p + "'"; })},
        {"cut, a masked tail", said([](const std::string& p) {
             return firstCharacters(p, platform::toUTF32(p).size() - 4) + "****";
         })},
        {"prefix with dots",
         said([](const std::string& p) { return "'" + firstCharacters(p, 8) + "...'"; })},
        {"suffix", said([](const std::string& p) { return "..." + afterCharacters(p, 4); })},
        {"a middle piece",
         said([](const std::string& p) { return firstCharacters(afterCharacters(p, 2), 5); })},
        {"inside a word", said([](const std::string& p) { return "xx" + p + "yy"; })},
        {"upper-cased (length-changing maps)", said(platform::uppercased)},
        {"lower-cased (final sigma)", said(platform::lowercased)},
        {"full-width", said(fullWidth)},
        {"decomposed", said([](const std::string& p) {
             std::string out;
             for (const char32_t c : platform::toUTF32(p)) {
                 // The accented letters of the secrets, written as letter and mark.
                 if (c == U'é')
                     out += "e\u0301";
                 else if (c == U'è')
                     out += "e\u0300";
                 else if (c == U'ί')
                     out += "ι\u0301";
                 else
                     platform::appendUTF8(out, c);
             }
             return out;
         })},
        {"accents stripped", said([](const std::string& p) {
             std::string out;
             for (const char32_t c : platform::toUTF32(p)) {
                 if (c == U'é' || c == U'è')
                     out += "e";
                 else if (c == U'ί')
                     out += "ι";
                 else
                     platform::appendUTF8(out, c);
             }
             return out;
         })},
        {"spaced", said([](const std::string& p) {
             std::string out;
             for (const char32_t c : platform::toUTF32(p)) {
                 if (!out.empty()) out += ' ';
                 platform::appendUTF8(out, c);
             }
             return out;
         })},
        {"dotted in pairs", said([](const std::string& p) {
             std::string out;
             const std::u32string c = platform::toUTF32(p);
             for (std::size_t i = 0; i < c.size(); i += 2)
                 out += (i ? "." : "") + platform::toUTF8(c.substr(i, 2));
             return out;
         })},
        {"reversed", said(reversed)},
        {"split across the status and the reason",
         [](const std::string& p) {
             const std::size_t half = platform::toUTF32(p).size() / 2;
             return Echo{firstCharacters(p, half), afterCharacters(p, half) + " is wrong"};
         }},
        {"in the status alone",
         [](const std::string& p) {
             return Echo{p, "Invalid password"};
         }},
        {"hex", said([](const std::string& p) { return hex(p); }), true},
        {"upper-case hex dump", said([](const std::string& p) { return hex(p, true, " "); }), true},
        {"percent-encoded", said(percentEveryByte), true},
        {"base64", said([](const std::string& p) { return base64(p); }), true},
        {"base64url", said([](const std::string& p) { return base64(p, true); }), true},
        {"base64 of a longer text", said([](const std::string& p) { return base64("pw=" + p); }),
         true},
        {"base64 wrapped every 4", said([](const std::string& p) { return wrapped(base64(p), 4); }),
         true},
        {"base32", said(base32Lower), true},
        {"JSON escapes", said(jsonEscapes), true},
        {"character references", said(characterReferences), true},
        {"quoted-printable", said(quotedPrintable)},
    };
    for (const std::string& secret : secrets) {
        for (const Form& form : forms) {
            SCOPED_TRACE(secret + ", " + form.name);
            const Echo echo = form.write(secret);
            const std::string line =
                log.line(Refusal{"the gateway refused the request", echo.status, echo.reason});
            ASSERT_EQ(line.rfind(head, 0), 0u) << line;
            const std::string shown = line.substr(head.size());
            EXPECT_EQ(leakedPiece(shown, comparable(secret), SecretPieces::pieceLength), "")
                << echo.status << " | " << echo.reason << " -> " << line;
            if (form.encoded) {
                // Six characters of the encoded text (what it spells: about four of the secret's).
                const std::string encoded =
                    echo.reason.substr(std::string("Invalid store_passwd ").size());
                EXPECT_EQ(leakedPiece(shown, comparable(encoded), SecretPieces::encodedPieceLength),
                          "")
                    << echo.reason << " -> " << line;
            }
            // What the gateway wrote around it stays.
            if (echo.reason.rfind("Invalid store_passwd ", 0) == 0) {
                EXPECT_NE(shown.find("\"): Invalid store_passwd "), std::string::npos) << line;
            }
        }
    }
}

// The refusals of a table written, without this rule in mind, as processors, banks, wallets and
// gateways write them (English, Bangla and both; references, codes with letters, limits, retry
// times, hotlines): none holds a piece of a secret of the payment, so each shows as written, its
// status and its reason. The payment's secrets are chosen to share no four characters in a row
// with the table (the simulator's store password shares "estr" with "Restricted" and "vate" with
// "reactivate": that would be masked, as it should).
TEST(ExchangeLogTest, RealRefusalsShowEveryTokenAsWritten) {
    const std::vector<std::string> secrets = {"4111111111111111",
                                              "4111 1111 1111 1111",
                                              "11/33",
                                              "737",
                                              "839201",
                                              "shopq8zk@ssl",
                                              "SK93J2ALQ0",
                                              "K7QX2M9PZ4LD8WTF3N6B",
                                              "e8d0c4f1a9b37e25",
                                              "LS7731KQ",
                                              "abqzkwtr",
                                              "01799887766",
                                              "kuddin@mailbox.bd"};
    const ExchangeLog log(kSubject, "KST-20261216-0001", false, secrets);
    std::ifstream table(std::string(KESTROVA_TEST_DATA_DIR) + "/refusals-table.tsv");
    ASSERT_TRUE(table) << "the table of refusals";
    std::string row;
    std::getline(table, row);  // the header
    std::size_t rows = 0;
    while (std::getline(table, row)) {
        if (row.empty()) continue;
        const std::size_t tab = row.find('\t');
        ASSERT_NE(tab, std::string::npos) << row;
        const std::string status = row.substr(0, tab), reason = row.substr(tab + 1);
        SCOPED_TRACE(row);
        EXPECT_EQ(log.line(Refusal{"the gateway refused the request", status, reason}),
                  kHead + "the gateway refused the request (status \"" + status + "\"): " + reason +
                      " [tran_id KST-20261216-0001]\n");
        ++rows;
    }
    EXPECT_GE(rows, 40u);
}

TEST(ExchangeLogTest, WhatNoRuleCanStopAGatewayThatCodesAValueOnPurpose) {
    // A gateway that writes the card it received in a code of its own writes ordinary words and
    // small numbers: the line shows them. The rule stops echoes, not a gateway set on leaking.
    const ExchangeLog log(kSubject, std::nullopt, false, {"4111111111111111"});
    for (const std::string reason :
         {"Card 41 a 11 a 11 a 11 a 11 a 11 a 11 a 11 declined",
          "Card ebbb bbbb bbbb bbbb declined"}) {
        EXPECT_EQ(log.line(refusedFor(reason)), kHead + kRefused + reason + "\n");
    }
}

TEST(ExchangeLogTest, ALiveLineShowsNoNumberThatStandsAloneInASecret) {
    // The expiry 09/28 was sent: a refusal that names its month or year shows neither, while
    // another number of one or two digits stays. A number inside a token (a key's "5") is no
    // number of its own.
    const ExchangeLog log(kSubject, std::nullopt, false, {"09/28", "K7QX5M9", "kestrova 7"});
    EXPECT_EQ(log.line(refusedFor("Invalid expiry month 9, year 28, try 5 more times")),
              kHead + kRefused + "Invalid expiry month *, year *, try 5 more times\n");
    EXPECT_EQ(log.line(refusedFor("Wrong password: 7 is not allowed")),
              kHead + kRefused + "Wrong password: * is not allowed\n");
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
    // A handed value as long as real services write it (an RSA public key in PEM, with its
    // newlines) is masked whole, as it stands and as it went on the wire.
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (int row = 0; row < 6; ++row) pem += std::string(64, static_cast<char>('A' + row)) + "\n";
    pem += "AwIDAQAB\n-----END PUBLIC KEY-----\n";
    ASSERT_EQ(pem.size(), 451u);
    EXPECT_EQ(testLog({pem}).line(reasonAlone("Bad key " + pem)),
              kHead + "Bad key " + std::string(pem.size(), '*') + "\n");
    const std::string onTheWire = APIRequest::queryString({{"enc_key", pem}});
    const std::string line = testLog({pem}).line(reasonAlone("Bad " + onTheWire));
    expectOnePrintableLine(line);
    EXPECT_EQ(line.rfind(kHead + "Bad enc_key=" + std::string(400, '*'), 0), 0u) << line;
    for (const char* piece : {"PUBLIC", "AAAA", "FFFF", "%0A"})
        EXPECT_EQ(line.find(piece), std::string::npos) << line;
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
        // About a millisecond at most (the benchmark's figure), up to 10 on a busy machine; the
        // bound is ten times that (the unbounded search took seconds).
        EXPECT_LT(seconds, test_support::farAbove(0.01));
    }
}

}  // namespace
}  // namespace kestrova
