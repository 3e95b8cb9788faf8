// What of a card payment shows beside its secrets: the card's first six and last four, which
// every receipt prints, and a CVV joined to any value of the payment, which does not; and an
// order's key that what it spells shares a few letters with the store's password.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecretPiecesTestSupport.h"
#include "kestrova/core/SecretPieces.h"
#include "support/TextEncodings.h"

namespace kestrova {
namespace {
// (A namespace of its own: the tests are compiled together.)
namespace receipts {

using test_support::base64;

using Case = shown_tables::ShownCase;
using shown_tables::expectShown;

TEST(SecretPieceCardTest, ACvvBesideAnyValueOfThePaymentIsMasked) {
    // A CVV joined by one mark to the card's last four, to the card as a gateway masks it, or to
    // a value that reads as a month and a year (an expiry, though not this card's, or a date) is
    // a record of the payment. Joined to an id, an amount or a count, or standing beside dates
    // and times with no CVV among them, everything shows.
    SecretPieces pieces;
    pieces.add("4012888888881881", SecretForm::card);
    pieces.add("907", SecretForm::text);
    pieces.add("09/29", SecretForm::expiry);
    expectShown(pieces,
                {
                    {"card ****1881,907 declined", "card ****1881,* declined"},
                    {"card 401288XXXXXX1881|907 declined", "card 401288XXXXXX1881|* declined"},
                    {"CVV/expiry 907/0130 mismatch", "CVV/expiry */0130 mismatch"},
                    {"CVV/expiry 907/01/30 mismatch", "CVV/expiry */01/30 mismatch"},
                    {"check 01/2030-907", "check 01/2030-*"},
                    {"paid 2026-01-30,907", "paid 2026-01-30,*"},
                    {"Ref R-907, amount 907.00, 1,907 points, 907-A, 1907/2"},
                    {"Settled 2026-01-30 10:01:30, batch 30/01/2026, 12:30"},
                    {"Card ending 1881, 2 of 3 attempts, BDT 1,881.00"},
                });
}

TEST(SecretPieceCardTest, TheFirstSixAndTheLastFourOfTheCardAreNoPieceOfIt) {
    // Every receipt and the library's own result show them, alone or together with a mask
    // between; six digits of the card in order that are neither still tell what is hidden.
    SecretPieces pieces;
    pieces.add("4012888888881881", SecretForm::card);
    pieces.add("907", SecretForm::text);
    expectShown(pieces, {
                            {"rule R-4012 matched"},
                            {"BIN 401288, card ending 1881"},
                            {"Card 401288XXXXXX1881 declined"},
                            {"Card 401288******1881 declined"},
                            {"Card 401288\u2022\u2022\u2022\u2022\u2022\u20221881"},
                            {"ref 012888", "ref *"},
                            {"ref 881881", "ref *"},
                            {"Card 4012888888 declined", "Card * declined"},
                            {"Card 40128888 declined", "Card * declined"},
                            {"Card 4012 8888 8888 1881", "Card *"},
                        });
    SecretPieces other;
    other.add("4539148803436467", SecretForm::card);
    expectShown(other, {
                           {"Card 453914******6467"},
                           {"Card 4539-XXXX-XXXX-6467"},
                           {"Card 453914880 declined", "Card * declined"},
                           {"Card 3914880", "Card *"},
                       });
}

TEST(SecretPieceCardTest, AKeyOfTheOrderInBase64UrlStaysWholeBesideAPasswordOfSomeOfItsWords) {
    // The key spells the order's own words, one of which ("test") stands in a word of the
    // password ("kestrovatest") by chance: it shows whole. The password dumped, whole or six of
    // it, does not.
    SecretPieces pieces;
    pieces.add("kestrovatest@sim", SecretForm::text);
    pieces.add("4012888888881881", SecretForm::card);
    for (const std::string order :
         {"test-order-E2E-1", "test-order-20261218-0001", "test-order-7f3a9c"}) {
        expectShown(pieces, {{"Duplicate request: idempotency key " + base64(order, true) +
                              " was used (409)"}});
    }
    expectShown(pieces, {{"wrong passwd " + base64("kestrovatest@sim", true), "wrong passwd *"},
                         {"wrong passwd " + base64("rovatest", true), "wrong passwd *"}});
}

}  // namespace receipts
}  // namespace
}  // namespace kestrova
