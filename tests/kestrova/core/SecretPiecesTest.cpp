// What a person may be shown of a gateway's text: nothing of a secret sent (the echo forms are
// tried on the developer's line: ExchangeLogTest), and everything else as written; a short secret
// hides its own value only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/core/SecretPieces.h"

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
    EXPECT_EQ(pieces.shown("<td>4111</td><td>1111</td>"), "<td>*</td><td>*</td>");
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
