// What a person may be shown of a gateway's text: nothing of a secret sent (the echo forms are
// tried on the developer's line: ExchangeLogTest), and everything else as written; a short secret
// hides its own value only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"
#include "support/TextEncodings.h"

namespace kestrova {
namespace {

// The secrets of one exchange: a password of words and a year, one of words alone, one with "ß"
// (folds to "ss"), a Greek one with a final sigma, one with accents, a card, a session key.
const std::vector<std::string> kSecrets = {"Greenbazaar2024", "greenbazaar", "Straßenbahn5",
                                           "Σίσυφος77",       "Café-Crème9", "4111 1111 1111 1111",
                                           "SK93J2ALQ0"};

SecretPieces piecesOf(const std::vector<std::string>& secrets) {
    SecretPieces pieces;
    for (const std::string& secret : secrets) pieces.add(secret);
    return pieces;
}

TEST(SecretPiecesTest, WhatIsInNoSecretShowsAsWritten) {
    // Codes, numbers of any length, words that share fewer than four characters in a row with a
    // secret, in any script: none is a piece of one.
    const SecretPieces pieces = piecesOf(kSecrets);
    for (const std::string text :
         {"E1042", "CVV2 mismatch (N7)", "3DS 2.2.0", "NPSB-2026-004512", "retry after 120 s",
          "limit 200.00 BDT", "call 16234", "MCC 5999", "deviceFingerprintMismatch",
          "Do not honour (05)", "RRN 604218937552", "২৫,০০০.০০ টাকা", "Sisyphus"}) {
        EXPECT_EQ(pieces.shown(text), text);
    }
    // Masked stretches, with what stands between two of them, are one mark; the rest stays.
    EXPECT_EQ(pieces.shown("Card 4111 1111 1111 1111 (SK93J2ALQ0) declined"), "Card *) declined");
    EXPECT_EQ(pieces.shown("Invalid store_passwd Greenbazaar**** for E1042"),
              "Invalid store_passwd ***** for E1042");
    EXPECT_EQ(pieces.shown("<td>SK93</td><td>J2AL</td>"), "<td>*</td><td>*</td>");
    // A stretch that tells too little of a secret is no piece of it: a card of repeated digits
    // shares "4111" and "1111" with any text that holds them.
    EXPECT_EQ(pieces.shown("<td>4111</td><td>1111</td>"), "<td>4111</td><td>1111</td>");
    // Nothing added: everything shows.
    EXPECT_EQ(SecretPieces().shown("Greenbazaar2024"), "Greenbazaar2024");
}

TEST(SecretPiecesTest, AShortSecretHidesOnlyItsOwnValue) {
    // A CVV of three digits and an expiry: a number that stands alone and equals one of them (or
    // a group of the expiry) is masked, spelled or encoded too; every other number shows.
    const SecretPieces pieces = piecesOf({"737", "09/28"});
    struct Case {
        std::string text;
        std::string shown;  // empty: as written
    };
    const std::vector<Case> cases = {
        {"Wrong CVV 737", "Wrong CVV *"},
        {"Wrong CVV seven three seven", "Wrong CVV *"},
        {"Wrong CVV 7 3 7", "Wrong CVV *"},
        {"ভুল সিভিভি সাত তিন সাত", "ভুল সিভিভি *"},
        {"Wrong CVV \u09ed\u09e9\u09ed", "Wrong CVV *"},
        {"Wrong CVV \uff17\uff13\uff17", "Wrong CVV *"},
        {"Wrong CVV NzM3", "Wrong CVV *"},
        {"Invalid expiry month 9, year 28", "Invalid expiry month *, year *"},
        {"Invalid expiry 0928", "Invalid expiry *"},
        {"Wrong CVV 738, retry after 120 s", ""},
        {"CVV2 mismatch (N7), 2 attempts remaining", ""},
        {"Do not honour (05)", ""},
        {"Code 7373", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pieces.shown(c.text), c.shown.empty() ? c.text : c.shown);
    }
}

TEST(SecretPiecesTest, ALongKeyHidesSixCharactersInARowNotTheFourItSharesWithAnId) {
    // Keys and tokens the gateway hands out at random (a session key of 32 hexadecimal digits, a
    // registration of 48, tokens in base64url): four of their characters, or a group of digits
    // between their marks, stand by chance in a gateway's ids, codes, times and words, which
    // show; six in a row of them, and the key whole, are masked as any secret's piece.
    const SecretPieces pieces = piecesOf({"3F2A9C4B7781D0E524121A2B3C4D5E6F",
                                          "9f8e0a57c21b64d3f09e8a7c6b15d42e3f8071c9a6b2d5e4",
                                          "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzZXNzaW9uIn0.Rans9",
                                          "Zq8_00-Lm3kP9vX2wT7rY4nB6cD1fG5hJ"});
    struct Case {
        std::string text;
        std::string shown;  // empty: as written
    };
    const std::vector<Case> cases = {
        {"Transaction TXN-7781 refused: bank_tran_id 24121612345, request 9f8e7d6c", ""},
        // A group of digits between a token's marks is no short secret.
        {"Retry at 10:30:00, code 00", ""},
        {"Session 3F2A9C4B7781D0E524121A2B3C4D5E6F expired", "Session * expired"},
        {"Session 3f2a9c… expired", "Session *… expired"},
        {"Session …d5e6f expired", ""},
        {"reg 8071c9a6b2 unknown", "reg * unknown"},
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzZXNzaW9uIn0.Rans9 refused", "token * refused"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieces.shown(c.text), c.shown.empty() ? c.text : c.shown) << c.text;
    }
    // A password keeps the four-character rule.
    EXPECT_EQ(piecesOf({"Greenbazaar2024"}).shown("Invalid 2024 for bazaar"), "Invalid * for *");
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// The secrets of a card payment by kind, as the line adds them.
SecretPieces cardPayment() {
    SecretPieces pieces;
    pieces.add("4012 8888 8888 1881", SecretForm::digits);
    pieces.add("123", SecretForm::text);
    pieces.add("11/27", SecretForm::expiry);
    pieces.add("Greenbazaar2026", SecretForm::text);
    pieces.add("01712345678", SecretForm::digits);
    pieces.add("rahim.karim@gmail.com", SecretForm::email);
    return pieces;
}

TEST(SecretPiecesTest, EchoesReadAsTheirReaderReadsThemShowNothingOfASecret) {
    // Forms a page, a JSON writer or a URL encoder writes: references of every form, markup
    // around each digit or pair, three digits a field, a letter between digits, the coded echo,
    // look-alike letters of other scripts. Each is read as its reader reads it before it is
    // compared, so the card's digits and the password's letters are masked wherever they stand.
    const SecretPieces pieces = cardPayment();
    const std::string card = "4012888888881881";
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Card " + test_support::eachByteAs(card, "&#x%x;") + " declined", "Card * declined"},
        {"Card " + test_support::eachByteAs(card, "&#X%X;") + " declined", "Card * declined"},
        {"Card " + test_support::eachByteAs(card, "&#%04d;") + " declined", "Card * declined"},
        {"Card " + test_support::eachByteAs(card, "&#%d") + " declined", "Card * declined"},
        {"<td>40</td><td>12</td><td>88</td><td>88</td><td>88</td><td>88</td><td>18</td><td>81</td>",
         "<td>*</td><td>*</td><td>*</td><td>*</td><td>*</td><td>*</td><td>*</td><td>*</td>"},
        {"<span>4</span><span>0</span><span>1</span><span>2</span><span>8</span><span>8</span>",
         "<span>*</span><span>*</span><span>*</span><span>*</span><span>*</span><span>*</span>"},
        {"a=401&b=288&c=888&d=888&e=818&f=81", "a=*&b=*&c=*&d=*&e=*&f=*"},
        {"4x0x1x2x8x8x8x8", "*x*x*x*x*x*x*x*"},
        {"Card 40 a 12 a 88 a 88 a 88 a 88 a 18 a 81", "Card * a * a * a * a * a * a * a *"},
        {"card=%2534%2530%2531%2532%2538%2538", "card=*"},
        {"{\"card\":\"\\u0034\\u0030\\u0031\\u0032\\u0038\\u0038\"}", "{\"card\":\"*\"}"},
        {"card %26%2352%3B%26%2348%3B%26%2349%3B%26%2350%3B%26%2356%3B%26%2356%3B", "card *"},
        {"phone 017-1234-5678 blocked", "phone * blocked"},
        // Cyrillic "е" and "а", Greek "α".
        {"Invalid store_passwd Gr\u0435\u0435nb\u0430z\u0430\u0430r2026", "Invalid store_passwd *"},
        {"Invalid store_passwd Greenb\u03b1z\u03b1\u03b1r", "Invalid store_passwd *"},
        {"pw=" + test_support::eachByteAs("Greenbazaar", "&#%d;"), "pw=*"},
        {"pw: <i>Green</i><em>baz</em>", "pw: <i>*</i><em>*</em>"},
        {"Invalid expiry month 11, year 2027", "Invalid expiry month *, year *"},
        {"Invalid expiry 11/27", "Invalid expiry *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pieces.shown(c.text), c.shown);
    }
}

TEST(SecretPiecesTest, WordsThatOnlyShareAFewCharactersWithASecretShow) {
    // What the last rule masked by chance: reversed pieces of four ("review" holds "revi" of a
    // password "Ivernoon" reversed), the mail provider of the customer's address, an expiry's
    // numbers standing alone as days, months and counts or in a time, a password's year inside a
    // longer number or a date, numbers that hold fewer than six of the card's digits in order.
    SecretPieces pieces = cardPayment();
    pieces.add("Ivernoon", SecretForm::text);
    for (const std::string text :
         {"Auth pending review.", "Use your Gmail or email address",
          "OTP attempts exceeded; wait 11 minutes", "Maintenance on 27 Nov, 02:00-04:00",
          "Card expired on 30 Nov at 11:27:04", "Duplicate of TXN-20261217-004470",
          "Amount 4,012.50 BDT", "RRN 635112847290, STAN 771204",
          "Settled on 2026-12-17 10:30:00", "Valid until 17/12/2026", "Batch 17.12.2026"}) {
        EXPECT_EQ(pieces.shown(text), text);
    }
    // A password's year where it stands as that number is masked, as a short secret is, and so
    // where it is joined to one number only, which makes no date.
    EXPECT_EQ(pieces.shown("Invalid 2026 for bazaar"), "Invalid * for *");
    EXPECT_EQ(pieces.shown("Invalid 2026/2 for bazaar"), "Invalid */2 for *");
}

TEST(SecretPiecesTest, TheWorkIsLinearInTheText) {
    // A message that repeats the hexadecimal form of a key's bytes as one word matched each
    // window of it and marked its whole word again: quadratic (7 s for a mebibyte). Now each
    // match marks its own characters: a text 512 times longer takes 512 times the marking, where
    // the old rule took 262,144 times. The characters marked are counted, not timed: the time of
    // a mebibyte against two kibibytes also holds the caches' cliffs (3,000 to 5,500 times on a
    // busy machine for the same linear work).
    SecretPieces pieces;
    const std::string key = "7d1c0a9e4b3f28a6c5d0e7f1b2a39c84";
    pieces.add(key);
    const std::string hex = test_support::hex(key);
    const auto marked = [&pieces, &hex](std::size_t repeats) {
        std::string text;
        for (std::size_t k = 0; k < repeats; ++k) text += hex;
        const std::uint64_t before = pieces::Reading::markedCharacters.load();
        const std::string shown = pieces.shown(text);
        EXPECT_EQ(shown, "*");
        return static_cast<double>(pieces::Reading::markedCharacters.load() - before);
    };
    const double small = marked(32), large = marked(32 * 512);  // 2 KiB, then 1 MiB
    ASSERT_GT(small, 0);
    EXPECT_LT(large, 2 * 512 * small) << small << " characters marked, then " << large;
}

}  // namespace
}  // namespace kestrova
