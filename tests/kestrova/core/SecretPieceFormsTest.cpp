// The forms a secret takes on its way to a person, and what is no secret though it shares a few
// characters with one: look-alike capitals and small letters of other scripts, the escapes a
// program writes, text in UTF-16 written as hex or base64; and the amounts, references, a card's
// last four and the values around a short secret that show.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SecretPiecesTestSupport.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/Text.h"
#include "support/TextEncodings.h"

namespace kestrova {
namespace {

using test_support::base64;
using test_support::eachByteAs;
using test_support::eachCharacterAs;
using test_support::hex;
using test_support::utf16;
using test_support::wrapped;

const std::string kPassword = "Jamuna$Bridge47";
const std::string kCard = "4539148803436467";
const std::string kOneTimePassword = "839201";

// The secrets of a card payment by kind, as the line adds them.
SecretPieces payment() {
    SecretPieces pieces;
    pieces.add(kPassword, SecretForm::text);
    pieces.add(kCard, SecretForm::card);
    pieces.add("907", SecretForm::text);
    pieces.add(kOneTimePassword, SecretForm::digits);
    return pieces;
}

using Case = shown_tables::ShownCase;
using shown_tables::expectShown;

TEST(SecretPieceFormsTest, LookAlikesOfEveryCaseReadAsTheLetterTheyImitate) {
    // The password in the capitals of Greek and Cyrillic that imitate Latin ones, mixed with
    // each other and with Latin, and in small look-alikes: a skeleton keeps case, so a capital
    // folded to its small letter first ("Μ" to "μ") no longer read as the Latin letter.
    // The shown form of a capital that imitates the small letter of another script is compared
    // too: a secret of Cyrillic letters shows in none of its cases.
    SecretPieces pieces = payment();
    pieces.add("Москва2024", SecretForm::text);
    expectShown(pieces,
                {
                    // Greek Α Μ Ν Β Ι Ε
                    {"Wrong store password J\u0391\u039cU\u039d\u0391$\u0392R\u0399DG\u039547",
                     "Wrong store password *"},
                    // Cyrillic А М В Е
                    {"Wrong store password J\u0410\u041cUN\u0410$\u0412RIDG\u041547",
                     "Wrong store password *"},
                    // Greek and Cyrillic capitals, and Latin, in one word
                    {"Wrong store password J\u0391\u041cU\u039d\u0410$\u0412R\u0399DG\u041547",
                     "Wrong store password *"},
                    // capitals and small look-alikes mixed: Cyrillic а, Greek Μ, ν
                    {"Wrong store password J\u0430\u039cun\u0430", "Wrong store password *"},
                    {"Wrong store password JAMUNA$BRIDGE47", "Wrong store password *"},
                    {"Wrong store password МОСКВА2024", "Wrong store password *"},
                    {"Wrong store password москва", "Wrong store password *"},
                    {"Wrong store password Москва", "Wrong store password *"},
                });
}

TEST(SecretPieceFormsTest, LetterLikeAlphabetsReadAsTheLettersTheyImitate) {
    // The password in alphabets whose letters imitate Latin ones where the confusable data maps
    // few or none of them (Latin small capitals, by their names), small letters of Greek and
    // Cyrillic (as their capitals), Lisu, and a look-alike read as another letter than the
    // password's (Cyrillic "Н" as H, where the password has N): a word that holds a long piece of
    // the password is masked whole, so none of its first letters stays.
    expectShown(payment(),
                {
                    // Latin small capitals
                    {"Wrong store password \u1D0A\u1D00\u1D0D\u1D1C\u0274\u1D00$\u0299\u0280"
                     "\u026A\u1D05\u0262\u1D0747 (05)",
                     "Wrong store password * (05)"},
                    {"Wrong store password \u1D0A\u1D00\u1D0D\u1D1C\u0274\u1D00 (05)",
                     "Wrong store password * (05)"},
                    // Lisu
                    {"Wrong store password \uA4D9\uA4EE\uA4DF\uA4F4\uA4E0\uA4EE$\uA4D0\uA4E3"
                     "\uA4F2\uA4D3\uA4D6\uA4F047 (05)",
                     "Wrong store password * (05)"},
                    // small Greek: yot, alpha, mu, upsilon, eta, alpha; beta, iota, gamma, epsilon
                    {"Wrong store password \u03F3\u03B1\u03BC\u03C5\u03B7\u03B1$\u03B2r"
                     "\u03B9dg\u03B547 (05)",
                     "Wrong store password * (05)"},
                    // small Cyrillic: em, ve
                    {"Wrong store password Ja\u043C\u0443na$\u0432ridge47 (05)",
                     "Wrong store password * (05)"},
                    // Cyrillic capitals, "Н" for N
                    {"Wrong store password J\u0410\u041CU\u041D\u0410$\u0412RIDG\u041547 (05)",
                     "Wrong store password * (05)"},
                    {"Wrong store password JAMUHA$BRIDGE47 (05)", "Wrong store password * (05)"},
                    // Words of those scripts that spell no secret show.
                    {"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03BC\u03B7\u03BD"
                     "\u03CD\u03BC\u03B1\u03C4\u03B1, \u041C\u043E\u0441\u043A\u0432"
                     "\u0430, \u1D00\u0299\u1D04"},
                });
}

TEST(SecretPieceFormsTest, TheMarksALetterCarriesAreMaskedWithItAndNoOthers) {
    // Marks, the same one many times or several, read with the letter before them: masked with
    // a masked letter, shown with a shown one; markup between two runs of marks parts them.
    expectShown(
        payment(),
        {
            {"pw J\u0301\u0301\u0301amuna\u0301\u0301 done", "pw * done"},
            {"pw Jamu\u0301\u0301\u0301\u0301na\u0301\u0308\u0301 done", "pw * done"},
            {"pw Jam\u0301\u0301 \u0301\u0301una done", "pw * done"},
            {"pw Jamun\u0301\u0301<b>\u0301\u0301</b>a done", "pw *<b>\u0301\u0301</b>* done"},
            {"x\u0301\u0301\u0301 Jamuna\u0301\u0301 y\u0301\u0301",
             "x\u0301\u0301\u0301 * y\u0301\u0301"},
        });
}

TEST(SecretPieceFormsTest, TheEscapesProgramsWriteAreReadAsTheirReaderReadsThem) {
    const SecretPieces pieces = payment();
    const auto utf16Hex = [](const std::string& text, bool bigEndian, bool mark) {
        return hex(utf16(text, bigEndian, mark), /*upper=*/true);
    };
    const auto utf16Base64 = [](const std::string& text, bool bigEndian, bool mark) {
        std::string coded = base64(utf16(text, bigEndian, mark));
        return coded.substr(0, coded.find('='));  // its padding is no part of the secret
    };
    // Each as its reader decodes it: what spells no secret (a byte-order mark, the words
    // around it in the same code) stays as written.
    std::vector<Case> cases;
    for (const auto& [written, before] : std::vector<std::pair<std::string, std::string>>{
             {eachCharacterAs(kCard, "%%u%04X"), ""},
             {eachCharacterAs(kCard, "\\x%02x", true), ""},
             {eachCharacterAs(kCard, "\\u{%x}"), ""},
             {eachCharacterAs(kCard, "\\U%08X"), ""},
             {eachCharacterAs(kCard, "U+%04X"), ""},
             {utf16Hex(kCard, true, true), "FEFF"},
             {utf16Hex(kCard, true, false), ""},
             {utf16Hex(kCard, false, true), "FFFE"},
             {utf16Hex(kCard, false, false), ""},
             {utf16Base64(kCard, false, false), ""},
             {utf16Base64(kCard, false, true), "//"},
             {utf16Base64(kCard, true, true), "/v"},
             {utf16Hex("card " + kCard, true, true), "FEFF00630061007200640020"},
             {eachCharacterAs("card " + kCard, "%%u%04X"), "%u0063%u0061%u0072%u0064%u0020"},
         })
        cases.push_back({"Declined " + written + " (05)", "Declined " + before + "* (05)"});
    // Each code point apart, as a log writes a string's characters.
    cases.push_back(
        {"OTP " + eachCharacterAs(kOneTimePassword, "U+%04X ") + "rejected", "OTP * rejected"});
    cases.push_back({"pw " + utf16Hex(kPassword, true, false), "pw *"});
    cases.push_back({"pw " + eachCharacterAs(kPassword, "\\u{%x}"), "pw *"});
    cases.push_back({"pw " + eachCharacterAs(kPassword, "%%u%04x"), "pw *"});
    // Bytes of UTF-8 escaped one by one read as the character they spell: "é" of a password.
    SecretPieces accented;
    accented.add("Café-Crème9");
    EXPECT_EQ(accented.shown("pw Caf\\xc3\\xa9-Cr\\xc3\\xa8me9"), "pw *");
    expectShown(pieces, cases);
    // Codes and words that are hex or base64 by their letters show as written.
    expectShown(pieces, {{"E1042 deadbeef INSUFFICIENT_FUNDS U+20AC"},
                         {"request 9f8e7d6c5b4a, RRN 604218937552, Insufficient"},
                         {"ref 550e8400-e29b-41d4-a716-446655440000"}});
}

TEST(SecretPieceFormsTest, TheBytesAProgramDumpsAreReadWhateverSeparatesThem) {
    // A dump of a secret's bytes as programs write them: hex pairs after "0x" or none, spaced,
    // comma'd or colon'd, in a C byte array's braces or a list's brackets, a digit missing; C
    // octal escapes; base64 and base64url; each of the text in UTF-8 and in UTF-16 of either
    // order, with its byte-order mark or a NUL at its end. What is no part of the secret (a
    // byte-order mark, the wrapper, base64's padding) shows.
    const SecretPieces pieces = payment();
    struct Form {
        std::string name;
        std::string (*write)(const std::string&);
        std::string before = "", after = "";  // what shows of the dump around the secret
    };
    const std::vector<Form> forms = {
        {"UTF-16BE hex with a NUL",
         [](const std::string& s) {
             return hex(utf16(s, true, false) + std::string(2, '\0'), true);
         }},
        {"UTF-16LE base64 with a NUL",
         [](const std::string& s) {
             return base64(utf16(s, false, false) + std::string(2, '\0'));
         }},
        {"UTF-16BE base64url with its mark and a NUL",
         [](const std::string& s) {
             return base64(utf16(s, true, true) + std::string(2, '\0'), /*urlSafe=*/true);
         },
         "_v"},
        {"hex after 0x", [](const std::string& s) { return "0x" + hex(s); }},
        {"hex, its last digit missing",
         [](const std::string& s) {
             const std::string h = hex(s);
             return h.substr(0, h.size() - 1);
         }},
        {"UTF-16LE hex, bytes spaced",
         [](const std::string& s) { return hex(utf16(s, false, false), false, " "); }},
        {"UTF-16BE hex with its mark, bytes colon'd",
         [](const std::string& s) { return hex(utf16(s, true, true), true, ":"); }, "FE:FF:"},
        {"a C byte array",
         [](const std::string& s) { return "{" + eachByteAs(s, "0x%02x", ", ") + "}"; }, "{", "}"},
        {"a C byte array of UTF-16LE with a NUL",
         [](const std::string& s) {
             return "{" + eachByteAs(utf16(s, false, false) + std::string(2, '\0'), "0x%x", ",") +
                    "}";
         },
         "{", "}"},
        {"a list of 0X bytes",
         [](const std::string& s) { return "[" + eachByteAs(s, "0X%02X", " ") + "]"; }, "[", "]"},
        {"C octal escapes", [](const std::string& s) { return eachByteAs(s, "\\%03o"); }},
        {"C octal escapes of UTF-16BE",
         [](const std::string& s) { return eachByteAs(utf16(s, true, false), "\\%o"); }},
        {"\\x escapes of UTF-16LE with a NUL",
         [](const std::string& s) {
             return eachByteAs(utf16(s, false, false) + std::string(2, '\0'), "\\x%02x");
         }},
        {"base64url", [](const std::string& s) { return base64(s, /*urlSafe=*/true); }},
    };
    for (const std::string& secret : {kCard, kPassword, std::string("JAMUNA$BRIDGE47")}) {
        std::vector<Case> cases;
        for (const Form& form : forms) {
            const std::string written = form.write(secret);
            // (Base64's padding is no part of the secret: it shows.)
            const std::size_t padding = written.size() - written.find_last_not_of('=') - 1;
            cases.push_back({"Declined " + written + " (05)", "Declined " + form.before + "*" +
                                                                  std::string(padding, '=') +
                                                                  form.after + " (05)"});
        }
        SCOPED_TRACE(secret);
        expectShown(pieces, cases);
    }
    // What looks like bytes and spells no secret shows as written: ids and codes in hex, bytes
    // that spell no text, dates, times, amounts and lists of numbers.
    expectShown(pieces, {{"Ref 0x1F2E3D4C failed with 0x80004005 (E_FAIL)"},
                         {"Sent {0x00, 0x01, 0x02, 0x03, 0x04} to the issuer"},
                         {"Settled 2026-12-17 10:42:00, RRN 604218937552, STAN 418207"},
                         {"Codes [05, 51, 54, 57], amounts [12, 34, 56, 78], BDT 2,450.00"},
                         {"MAC 00:1A:2B:3C:4D:5E, key id de ad be ef 01 02"},
                         {"Path C:\\2024\\reports\\05 and \\0 at its end"}});
}

TEST(SecretPieceFormsTest, AStretchThatTellsTooLittleOfASecretIsNoEvidenceOfIt) {
    // The customer's phone and a card of repeated digits share runs of zeros and ones with every
    // round amount: those show. Each secret whole, and a stretch of it that tells, is masked.
    for (const std::string secret : {"01711000000", "4000000000000002", "4111111111111111"}) {
        SCOPED_TRACE(secret);
        SecretPieces pieces;
        pieces.add(secret, secret.size() == 11 ? SecretForm::digits : SecretForm::card);
        pieces.add("907", SecretForm::text);
        expectShown(pieces, {
                                {"BDT 10,000.00"},
                                {"USD 1,000.00"},
                                {"RF-100000"},
                                {"retry after 1000 s"},
                                {"Amount BDT 10,000.00 (USD 1,000.00) ref RF-100000, retry after "
                                 "1000 s"},
                                {"BDT 11,111.00, code 0000, 1111 111"},
                                {"call " + secret + " now", "call * now"},
                            });
    }
    SecretPieces phone;
    phone.add("01711000000", SecretForm::digits);
    EXPECT_EQ(phone.shown("call 017 110"), "call *");
}

TEST(SecretPieceFormsTest, EightDigitsOfACardOrSixCharactersOfAPasswordAreMaskedWhateverTheySpell) {
    // A card of repeated digits echoed short of whole, and a password of a repeated letter: a
    // long stretch of them is evidence though it changes character fewer than twice. Shorter
    // stretches, and the round amounts and last four beside them, show.
    for (const std::string card : {"5555555555554444", "4000000000000002"}) {
        SCOPED_TRACE(card);
        SecretPieces pieces;
        pieces.add(card, SecretForm::card);
        expectShown(pieces, {
                                {"Card " + card.substr(0, 15) + " declined", "Card * declined"},
                                {"Card " + card.substr(1) + " declined", "Card * declined"},
                                {"Card " + card.substr(0, 8) + " declined", "Card * declined"},
                                {"Card " + card.substr(0, 4) + " " + card.substr(4, 4) + " " +
                                     card.substr(8, 4) + " declined",
                                 "Card * declined"},
                                {"Card ending " + card.substr(12)},
                                {"BDT 5,555.55, BDT 40,000.00 (USD 1,000.00), RF-100000"},
                            });
    }
    SecretPieces password;
    password.add("Aaaaaa11", SecretForm::text);
    expectShown(password, {
                              {"Invalid store_passwd Aaaaaa1", "Invalid store_passwd *"},
                              {"Invalid store_passwd aaaaaa", "Invalid store_passwd *"},
                              {"Invalid store_passwd 11aaaaaA", "Invalid store_passwd *"},
                              {"Invalid store_passwd Aaaaa, code 111111, BDT 1,111.00"},
                          });
}

TEST(SecretPieceFormsTest, ACodeSpelledInNumbersNamesIsMasked) {
    // A one-time password and a CVV read out as people read numbers: by the names of numbers up
    // to ninety-nine (as ICU spells them), hyphenated or not, or run together. Words that only
    // begin like a number's name, and other numbers spelled, show.
    SecretPieces pieces;
    pieces.add("112233", SecretForm::digits);
    pieces.add("737", SecretForm::text);
    expectShown(pieces, {
                            {"OTP eleven twenty-two thirty-three rejected", "OTP * rejected"},
                            {"OTP Eleven, Twenty Two, Thirty Three rejected", "OTP * rejected"},
                            {"OTP oneonetwotwothreethree rejected", "OTP * rejected"},
                            {"OTP eleventwentytwothirtythree rejected", "OTP * rejected"},
                            {"OTP one one two two three three rejected", "OTP * rejected"},
                            {"CVV seven thirty-seven rejected", "CVV * rejected"},
                            {"CVV seventhreeseven rejected", "CVV * rejected"},
                            {"Someone often got a tone: try again in ten minutes, twenty-one "
                             "attempts left, one hundred"},
                        });
}

TEST(SecretPieceFormsTest, WhatStandsBesideASecretsPieceInAnotherValueShows) {
    // A card's last four, alone or beside the masks a gateway writes; a CVV's digits inside a
    // reference or an amount; a password's word inside the store's id.
    const SecretPieces pieces = payment();
    expectShown(
        pieces,
        {
            {"Card ending 6467"},
            {"Card 4539-XXXX-XXXX-6467"},
            {"Card 453914******6467"},
            {"Card xxxx xxxx xxxx 6467 declined"},
            {"Card " + kCard, "Card *"},
            {"Card 3436467", "Card *"},
            {"Ref R-907, amount 907.00, 1,907 points"},
            {"Wrong CVV 907", "Wrong CVV *"},
            {"cvv=907", "cvv=*"},
            {"store jamunashop: wrong password", "store jamunashop: wrong password"},
            {"store jamunashop: wrong password Jamuna", "store jamunashop: wrong password *"},
            {"store jamunashop: wrong password Jamuna$Bridge47",
             "store jamunashop: wrong password *"},
            // (A word that holds a long piece of it is masked whole.)
            {"wrong password xxJamuna$Bridge", "wrong password *"},
        });
}

TEST(SecretPieceFormsTest, ACvvOrAnExpiryInARecordWithTheCardIsMasked) {
    // A record a program writes of the payment: the card, its expiry and its CVV joined by one
    // delimiter, in any order, after other values too. Each of them is masked; where no other
    // secret stands in the same run, the CVV's and the expiry's numbers are a reference's, an
    // amount's or a date's, and show.
    SecretPieces pieces;
    pieces.add("4012888888881881", SecretForm::card);
    pieces.add("123", SecretForm::text);
    pieces.add("01/30", SecretForm::expiry);
    expectShown(pieces,
                {
                    {"record: 4012888888881881,01/30,123", "record: *"},
                    {"raw 4012888888881881|01|30|123", "raw *"},
                    {"raw 4012888888881881;01;30;123", "raw *"},
                    {"raw 4012888888881881-01-30-123", "raw *"},
                    {"raw 4012888888881881/0130/123", "raw *"},
                    {"raw 4012888888881881\t01/30\t123", "raw *"},
                    {"raw 4012888888881881 01 30 123", "raw *"},
                    {"[4012888888881881,1,30,123]", "[*]"},
                    {"[\"4012888888881881\",\"01/30\",\"123\"]", "[\"*\"]"},
                    {"{\"pan\":4012888888881881,\"exp\":\"01/30\",\"cvv\":123}",
                     "{\"pan\":*,\"exp\":\"*\",\"cvv\":*}"},
                    {"BDT 500.00,4012888888881881,01/30,123 declined", "BDT 500.00,* declined"},
                    {"CVV/expiry 123/0130 mismatch", "CVV/expiry * mismatch"},
                    {"check 01/30,123", "check *"},
                    {"check 123|1|2030", "check *"},
                    {"card 4012888888881881,123", "card *"},
                    {"Ref R-123, amount 123.00, 1,123 points, 123-A"},
                    {"Settled 2026-01-30 10:01:30, batch 30/01/2026"},
                    {"Card ending 1881, 2 of 3 attempts"},
                });
    // The expiry as the card's screen sends it, in a record after the card.
    SecretPieces other;
    other.add("4012888888881881", SecretForm::card);
    other.add("907", SecretForm::text);
    other.add("09/29", SecretForm::expiry);
    expectShown(other, {
                           {"record: 4012888888881881,09/29,907", "record: *"},
                           {"raw 4012888888881881|09|29|907", "raw *"},
                           {"Ref R-907, amount 907.00, 1,907 points"},
                       });
}

// The secret's bytes in UTF-32 of either order, and in Latin-1 (a character above U+00FF as "?").
std::string utf32(const std::string& text, bool bigEndian) {
    std::string out;
    for (const char32_t c : platform::toUTF32(text)) {
        for (int b = 0; b < 4; ++b)
            out += static_cast<char>((c >> (8 * (bigEndian ? 3 - b : b))) & 0xFF);
    }
    return out;
}
std::string latin1(const std::string& text) {
    std::string out;
    for (const char32_t c : platform::toUTF32(text)) out += static_cast<char>(c <= 0xFF ? c : '?');
    return out;
}
// 16-bit words as "od -x" prints them on a little-endian machine: each word's bytes swapped, the
// last padded with a NUL.
std::string odWords(std::string bytes) {
    if (bytes.size() % 2) bytes += '\0';
    std::string out;
    for (std::size_t k = 0; k < bytes.size(); k += 2)
        out += (k ? " " : "") + hex(std::string{bytes[k + 1], bytes[k]});
    return out;
}

// Each form a secret takes, written by `write`, in the refusal `around` (its "%s" the form),
// shown as `shown` (its "*" where the secret was), for the card and for the password.
struct Written {
    std::string name;
    std::function<std::string(const std::string&)> write;
    std::string around = "Refused %s (05)", shown = "Refused * (05)";
    std::string cardTail = "";  // what shows after the card's mark: its base64 padding, encoded
};

void expectEachMasked(const std::vector<Written>& forms) {
    const SecretPieces pieces = payment();
    const auto put = [](std::string text, std::string_view at, const std::string& form) {
        return text.replace(text.find(at), at.size(), form);
    };
    for (const std::string& secret : {kCard, kPassword}) {
        std::vector<Case> cases;
        for (const Written& form : forms) {
            const std::string written = form.write(secret);
            // (Base64's padding is no part of the secret: it shows.)
            const std::size_t padding = written.size() - written.find_last_not_of('=') - 1;
            const std::string tail = secret == kCard ? form.cardTail : "";
            cases.push_back({put(form.around, "%s", written),
                             put(form.shown, "*", "*" + std::string(padding, '=') + tail)});
        }
        SCOPED_TRACE(secret);
        expectShown(pieces, cases);
    }
}

TEST(SecretPieceFormsTest, MarkupNeverStopsAReading) {
    // A tag left open, an escaped "<", a message cut inside a tag, an attribute's value, a query
    // in a link, a comment: what stands in them is read as every other text is.
    const auto utf16Hex = [](const std::string& s) { return hex(utf16(s, true, false)); };
    expectEachMasked({
        {"after <b", utf16Hex, "Refused <b passwd: %s (ref 12)", "Refused <b passwd: * (ref 12)"},
        {"after <td", utf16Hex, "Refused <td>card <td %s (05)", "Refused <td>card <td * (05)"},
        {"after \\u003c", utf16Hex, "Refused \\u003cb pw: %s (05)", "Refused \\u003cb pw: * (05)"},
        {"after %3C", utf16Hex, "Refused %3Cb pw: %s (05)", "Refused %3Cb pw: * (05)"},
        {"after \\x3c", [](const std::string& s) { return hex(s); }, "Refused \\x3cb pw: %s (05)",
         "Refused \\x3cb pw: * (05)"},
        {"after U+003C", utf16Hex, "Refused U+003Cb pw: %s (05)", "Refused U+003Cb pw: * (05)"},
        {"cut inside a tag", utf16Hex, "<p>Refused</p><td class=\"%s",
         "<p>Refused</p><td class=\"*"},
        {"a hidden input's value", [](const std::string& s) { return hex(s); },
         "<form><input type=\"hidden\" name=\"pw\" value=\"%s\"></form>",
         "<form><input type=\"hidden\" name=\"pw\" value=\"*\"></form>"},
        {"a link's query", [](const std::string& s) { return base64(s, /*urlSafe=*/true); },
         "<a href=\"/retry?v=%s&amp;n=2\">retry</a>", "<a href=\"/retry?v=*&amp;n=2\">retry</a>"},
        {"a comment", [](const std::string& s) { return hex(s); }, "Refused <!-- %s --> (05)",
         "Refused <!-- * --> (05)"},
    });
}

TEST(SecretPieceFormsTest, EveryFormOfTheTableIsRead) {
    // Decimal byte lists, od's 16-bit words, quoted-printable of every byte, hex with "-" between
    // bytes, base64 split over two lines of a log or every ten characters, UTF-32 and Latin-1.
    expectEachMasked({
        {"decimal bytes", [](const std::string& s) { return eachByteAs(s, "%d", ","); },
         "Refused bytes [%s] (05)", "Refused bytes [*] (05)"},
        {"a byte array", [](const std::string& s) { return eachByteAs(s, "%d", ", "); },
         "Refused byte[] {%s} (05)", "Refused byte[] {*} (05)"},
        {"od -x", [](const std::string& s) { return odWords(s); }},
        {"od -x of UTF-16", [](const std::string& s) { return odWords(utf16(s, false, false)); }},
        {"quoted-printable", [](const std::string& s) { return eachByteAs(s, "=%02X"); }},
        {"hex with -", [](const std::string& s) { return hex(s, false, "-"); }},
        {"base64 every ten", [](const std::string& s) { return wrapped(base64(s), 10); }},
        {"base64 of UTF-16 every ten",
         [](const std::string& s) { return wrapped(base64(utf16(s, false, false)), 10); }},
        {"UTF-32 hex", [](const std::string& s) { return hex(utf32(s, true)); }},
        {"UTF-32LE hex", [](const std::string& s) { return hex(utf32(s, false)); }},
    });
    // Over two lines of a log.
    for (const std::string& secret : {kCard, kPassword}) {
        const std::string coded = base64(utf16(secret, false, false));
        const std::string text =
            "Refused\nlog: " + coded.substr(0, 20) + "\nlog: " + coded.substr(20);
        // (The second line's label goes with the mark; base64's padding shows.)
        EXPECT_EQ(payment().shown(text), secret == kCard ? "Refused\nlog: *=" : "Refused\nlog: *")
            << secret;
    }
    // Latin-1: a password's accents one byte each.
    SecretPieces accented;
    accented.add("Caf\u00e9-Cr\u00e8me9");
    EXPECT_EQ(accented.shown("pw " + hex(latin1("Caf\u00e9-Cr\u00e8me9")) + " (05)"), "pw * (05)");
}

TEST(SecretPieceFormsTest, ReadingsApplyToWhatEachReadingYields) {
    // Encodings of encodings, and a run glued to the word before it.
    expectEachMasked({
        {"hex of base64", [](const std::string& s) { return hex(base64(s)); }, "Refused %s (05)",
         "Refused * (05)", "3d3d"},
        {"base64 of hex", [](const std::string& s) { return base64(hex(s)); }},
        {"base64 of base64", [](const std::string& s) { return base64(base64(s)); },
         "Refused %s (05)", "Refused * (05)", "09"},
        {"hex of hex", [](const std::string& s) { return hex(hex(s)); }},
        {"hex of base64 of UTF-16",
         [](const std::string& s) { return hex(base64(utf16(s, false, false))); },
         "Refused %s (05)", "Refused * (05)", "3d"},
        {"glued to a word",
         [](const std::string& s) { return "attem" + hex(utf16(s, false, false)); },
         "Refused %s (05)", "Refused attem* (05)"},
    });
}

TEST(SecretPieceFormsTest, Base64CutIntoWordsInsideAnotherFormIsReadWhateverItsLastWordsLetters) {
    // In what a dump spells, base64 cut into words is no sentence: its last word, shorter than
    // the first, is read with it even when it holds small letters alone ("hhako" of
    // "aWdhaW hhako", base64 of "igaihajJ"). In the text as written such a word is a word of
    // the sentence ("Key ... rejected").
    SecretPieces pieces;
    pieces.add("igaihajJ", SecretForm::text);
    const std::string cut = "aWdhaW hhako";
    expectShown(pieces,
                {
                    {"Refused: " + hex(cut) + " (05)", "Refused: * (05)"},
                    {"Refused: 0x" + hex(cut).substr(0, 13) + "\n" + hex(cut).substr(13) + " (05)",
                     "Refused: * (05)"},
                    {"Refused: " + base64(cut) + " (05)", "Refused: * (05)"},
                });
}

}  // namespace
}  // namespace kestrova
