#include "kestrova/core/SecretPieces.h"

#include <algorithm>
#include <utility>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// ---- The encoded forms of a secret ----

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hexOf(std::string_view bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char b : bytes) {
        out += kHexDigits[static_cast<unsigned char>(b) >> 4];
        out += kHexDigits[static_cast<unsigned char>(b) & 0xF];
    }
    return out;
}

// Base32 (RFC 4648 section 6), lower case, unpadded.
std::string base32Of(std::string_view bytes) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char b : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(b);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(buffer >> bits) & 0x1F];
        }
        buffer &= 0xFF;  // only the bits not yet written are kept
    }
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

// The secret as a query string or quoted-printable writes it: letters and digits as they are,
// every other byte as two hex digits.
std::string escapedOf(std::string_view bytes) {
    std::string out;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += b;
        } else {
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 0xF];
        }
    }
    return out;
}

// The most keys the encoded forms of `bytes` bytes add (`addEncodedForms`, of one source): its
// base32 (8 characters for 5 bytes), every `encodedStride`th piece and two more at its end.
std::size_t encodedKeysAtMost(std::size_t bytes) {
    return (8 * bytes + 4) / 5 / SecretPieces::encodedStride + 3;
}
// Of a secret of `bytes` bytes, as sent and (as short as a card, a phone or a password) with its
// letters and numbers alone.
std::size_t encodedKeysOf(std::size_t bytes) {
    bytes = std::min(bytes, SecretPieces::maxValueBytes);
    return encodedKeysAtMost(bytes) * (bytes <= 64 ? 2 : 1);
}

}  // namespace

// ---- Keys ----

// The fewest slots a set is laid out with (a secret of a few characters has a few dozen keys).
constexpr std::size_t kFewestSlots = 64;

void SecretPieces::Keys::grow() {
    reserve(1);
}

void SecretPieces::Keys::reserve(std::size_t count) {
    std::size_t slots = slots_.empty() ? kFewestSlots : slots_.size();
    while (2 * (size_ + count) > slots) slots *= 2;
    if (slots == slots_.size()) return;
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(slots, 0);
    size_ = 0;
    for (const std::uint64_t key : old) {
        if (key != 0) insert(key);
    }
}

void SecretPieces::Keys::insert(std::uint64_t key) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = pieces::mix(key) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == key) return;
        if (slots_[at] == 0) {
            slots_[at] = key;
            ++size_;
            return;
        }
    }
}

bool SecretPieces::Keys::contains(std::uint64_t key) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = pieces::mix(key) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == key) return true;
        if (slots_[at] == 0) return false;
    }
}

// ---- Secrets ----

void SecretPieces::addSpans(const std::u32string& comparable, bool password) {
    const auto letter = [](char32_t c) { return c < '0' || c > '9'; };
    for (std::size_t i = 0; i + spanLength <= comparable.size(); ++i) {
        const char32_t* span = comparable.data() + i;
        const std::uint64_t key = pieces::spanKey(span);
        spans_.insert(key);
        if (password && !pieces::tellsEnough(span, spanLength) &&
            std::any_of(span, span + spanLength, letter))
            plainSpans_.insert(key);
    }
}

void SecretPieces::addEncoded(std::string_view form) {
    // An encoded form (hex, base32, base64) is ASCII: its letters folded and its digits kept
    // here, as `platform::appendComparable` writes them, without a call a character (its padding
    // and "+" "/" append nothing there either), and each piece's key (`pieces::encodedKey`) made
    // from those bytes.
    std::string comparable(form.size(), '\0');
    std::size_t length = 0;
    for (const char b : form) {
        if (b >= 'A' && b <= 'Z') {
            comparable[length++] = static_cast<char>(b - 'A' + 'a');
        } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            comparable[length++] = b;
        }
    }
    comparable.resize(length);
    // Every `encodedStride`th piece: an echo a few characters longer than a piece holds one of
    // them, and the work of an encoded form is a third of its length.
    // The form's last pieces too: an echo of a whole secret ends where the form ends.
    const auto keep = [&](std::size_t i) {
        std::uint64_t key = 1;
        for (std::size_t k = i; k < i + encodedPieceLength; ++k)
            key = (key << 8) | static_cast<unsigned char>(comparable[k]);
        encoded_.insert(key);
    };
    for (std::size_t i = 0; i + encodedPieceLength <= comparable.size(); i += encodedStride)
        keep(i);
    for (std::size_t back = 1; back < encodedStride; ++back) {
        if (comparable.size() >= encodedPieceLength + back)
            keep(comparable.size() - encodedPieceLength - back + 1);
    }
}

void SecretPieces::reserve(const std::vector<std::size_t>& secretSizes) {
    std::size_t keys = 0;
    for (const std::size_t bytes : secretSizes) keys += encodedKeysOf(bytes);
    encoded_.reserve(keys);
}

void SecretPieces::add(std::string_view secret, SecretForm form) {
    secret = secret.substr(0, maxValueBytes);
    switch (form) {
        case SecretForm::text:
            addText(secret);
            return;
        case SecretForm::digits:
        case SecretForm::card:
            addDigits(secret, form == SecretForm::card);
            // And its encoded forms, and as written.
            addText(secret, form == SecretForm::card, /*aNumber=*/true);
            return;
        case SecretForm::expiry:
            addExpiry(secret);
            return;
        case SecretForm::email: {
            // What stands before the "@": the domain is a mail provider's, a word refusals use.
            const std::size_t at = secret.rfind('@');
            addText(at == std::string_view::npos || at == 0 ? secret : secret.substr(0, at));
            return;
        }
    }
}

void SecretPieces::addDigits(std::string_view secret, bool card) {
    std::u32string digits;
    for (const char32_t c : pieces::comparableOf(secret)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() < pieceLength) return;  // a short number is compared whole (`addText`)
    empty_ = false;
    const std::size_t width = std::min(digits.size(), spanLength);
    digitWidths_.set(width);
    digitRuns_.reserve(digits.size());
    const bool endsShown = card && digits.size() >= 12;
    if (endsShown) cardEnds_.push_back({digits.substr(0, 6), digits.substr(digits.size() - 4)});
    for (std::size_t i = endsShown ? 1 : 0; i + width <= digits.size(); ++i)
        digitRuns_.insert(pieces::digitKey(digits.data() + i, width));
    if (card && digits.size() >= cardRunLength) {
        digitWidths_.set(cardRunLength);
        for (std::size_t i = 0; i + cardRunLength <= digits.size(); ++i)
            digitRuns_.insert(pieces::digitKey(digits.data() + i, cardRunLength));
    }
    // Whole, it is evidence whatever it spells ("4000000000000002"); a longer one's stretches are
    // compared by what they tell (`pieces::tellsEnough`).
    if (digits.size() >= spanLength) wholeNumbers_.push_back(std::move(digits));
}

void SecretPieces::addExpiry(std::string_view secret) {
    std::vector<std::u32string> groups;
    std::u32string digits;
    std::vector<pieces::Unit> units;
    (void)pieces::readUnits(secret, 0, 0, units);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i == 0 || units[i].token != units[i - 1].token) groups.emplace_back();
        groups.back() += units[i].c;
        digits += units[i].c;
    }
    const int month = groups.size() == 2 ? pieces::numberOf(groups[0]) : -1;
    const int year = groups.size() == 2 ? pieces::numberOf(groups[1]) : -1;
    if (month < 0 || year < 0) {
        addText(secret);  // not an expiry as the library sends one: compared as any text
        return;
    }
    empty_ = false;
    expiries_.push_back({month, year, digits});
    addEncodedForms(secret, units);
}

// Its encoded forms, as sent and with its letters and numbers alone ("4111 1111" as "41111111").
void SecretPieces::addEncodedForms(std::string_view secret,
                                   const std::vector<pieces::Unit>& units) {
    std::string compact;
    std::uint32_t copiedTo = 0;
    for (const pieces::Unit& unit : units) {
        if (unit.end > copiedTo) {
            compact.append(secret.substr(std::max(unit.begin, copiedTo),
                                         unit.end - std::max(unit.begin, copiedTo)));
            copiedTo = unit.end;
        }
    }
    // (Its letters and numbers alone of a secret as short as a card, a phone or a password: a
    // gateway's long token is written as it is.)
    std::vector<std::string_view> sources = {secret};
    if (compact != secret && secret.size() <= 64) sources.emplace_back(compact);
    // Escapes, character references, hex and base64 are the text's reader's
    // (`platform::readAsAReaderDoes`): read back before the text is compared, whatever separates
    // their bytes. Base32, which no reader of a refusal decodes, is compared as it is written.
    for (const std::string_view bytes : sources) addEncoded(base32Of(bytes));
}

void SecretPieces::addText(std::string_view secret, bool card, bool aNumber) {
    std::vector<pieces::Unit> units;
    bool readsOtherwise = false;
    const std::vector<platform::ReadCharacter> characters = platform::readAsWritten(secret);
    pieces::CharacterForms forms;
    (void)pieces::readUnits(characters, pieces::LookAlikes::foldedFirst, 0, 0, units,
                            &readsOtherwise, &forms);
    if (units.empty()) return;
    empty_ = false;
    // A secret with letters that read otherwise as they show (see `pieces::LookAlikes`) is
    // indexed both ways, as texts are read; not a long key or token the gateway handed out (its
    // spans are compared folded first, as any text's).
    std::vector<pieces::Unit> shown;
    if (readsOtherwise && units.size() < longSecretLength) {
        (void)pieces::readUnits(characters, pieces::LookAlikes::asWritten, 0, 0, shown, nullptr,
                                &forms);
    }
    // Escaped as a query string or quoted-printable writes it, in spans (an escape's hex digits
    // are as common as any): "st40si" of "kestrovatest%40sim".
    // A secret mostly of other bytes (another script, binary) is compared in its escapes as hex.
    const std::size_t own =
        static_cast<std::size_t>(std::count_if(secret.begin(), secret.end(), [](char b) {
            const auto u = static_cast<unsigned char>(b);
            return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        }));
    const bool escapedToo = own != secret.size() && 4 * own >= 3 * secret.size();

    // Room for every piece at once, as many as it can have (no more: a set laid out larger than
    // it holds costs its memory on every line), not grown piece by piece: of each reading, two
    // pieces and two spans a character (as sent and reversed); of the escaped secret (two hex
    // digits a byte at most) a span a character; of each encoded form, every `encodedStride`th
    // piece and the last ones (`encodedKeysAtMost`).
    const std::size_t read = units.size() + shown.size();
    if (units.size() < longSecretLength) pieces_.reserve(2 * read);
    spans_.reserve(2 * read + (escapedToo ? 2 * secret.size() : 0));
    encoded_.reserve(encodedKeysOf(secret.size()));

    addReading(units, card, aNumber);
    // A short secret's encoded forms are as short as words, shorter than a run the text's reader
    // reads as bytes: compared whole ("MTIz" is "123" in base64).
    if (units.size() < pieceLength) {
        for (const std::string& form :
             {hexOf(secret), platform::base64EncodedString(secret), base32Of(secret)}) {
            std::u32string encoded = pieces::comparableOf(form);
            if (encoded.size() < encodedPieceLength) shortWords_.push_back(std::move(encoded));
        }
    }
    if (!shown.empty()) addReading(shown, card, aNumber);
    if (escapedToo) {
        const std::u32string escaped = pieces::comparableOf(escapedOf(secret));
        addSpans(escaped);
        if (escaped.size() >= pieceLength && escaped.size() < spanLength)
            wholeShort_.push_back(escaped);
    }
    addEncodedForms(secret, units);
}

// The pieces of one reading of a secret.
void SecretPieces::addReading(const std::vector<pieces::Unit>& units, bool card, bool aNumber) {
    std::u32string comparable;
    comparable.reserve(units.size());
    bool withLetters = false;
    for (const pieces::Unit& unit : units) {
        comparable += unit.c;
        withLetters = withLetters || unit.c < '0' || unit.c > '9';
    }

    // Short: a secret of fewer than four characters, and groups of digits that stand alone in a
    // secret (the month and year of an expiry, the year of a password).
    if (comparable.size() < pieceLength) {
        if (const int value = pieces::shortNumberOf(comparable); value >= 0) {
            shortNumbers_.set(static_cast<std::size_t>(value));
        } else {
            shortWords_.push_back(comparable);
        }
    }
    // (Not of a long secret: a key or token holds groups of a few digits between its marks by
    // chance, and one of them tells nothing of it.)
    const bool inPieces = comparable.size() < longSecretLength;
    for (std::size_t i = 0; inPieces && i < units.size();) {
        std::size_t end = i;
        std::u32string token;
        while (end < units.size() && units[end].token == units[i].token) token += units[end++].c;
        // Its groups of digits (its letters end a group, as its marks do).
        for (std::size_t k = 0; k < token.size();) {
            std::size_t to = k;
            while (to < token.size() && token[to] >= '0' && token[to] <= '9') ++to;
            const std::u32string_view group = std::u32string_view(token).substr(k, to - k);
            if (const int value = pieces::shortNumberOf(group); value >= 0 && group == token) {
                shortNumbers_.set(static_cast<std::size_t>(value));
            } else if (withLetters && group.size() >= pieceLength && group.size() < spanLength) {
                digitGroups_.emplace_back(group);
            }
            k = to == k ? k + 1 : to;
        }
        i = end;
    }

    if (inPieces) addPieces(units, withLetters, card);

    // Stretches across the spaces and marks between its words, or a text's, as sent or reversed.
    // (Of a password, those that tell too little too: see `cardRunLength`. A card's, as sent,
    // are its digits' in order: `matchDigits` tells them from its first six and last four.)
    const std::u32string back(comparable.rbegin(), comparable.rend());
    const bool password = !aNumber && withLetters && inPieces;
    if (!card) addSpans(comparable, password);
    addSpans(back, password);
    if (comparable.size() >= pieceLength && comparable.size() < spanLength) {
        wholeShort_.push_back(comparable);
        wholeShort_.push_back(back);
    } else if (comparable.size() >= spanLength && inPieces) {
        // Whole, it is evidence whatever it spells ("4111111111111111").
        wholeShort_.push_back(comparable);
    }
}

// Four characters in a row within a word, and three with one space or mark among them, as sent.
// Four digits of a secret with letters are no piece: its group of digits (a year) is compared
// whole (`digitGroups_`). A card's first six and last four are no piece: every receipt prints
// them, and gateways write them beside their own masks ("Card ending 6467", "453914******6467",
// "rule R-4539").
void SecretPieces::addPieces(const std::vector<pieces::Unit>& units, bool withLetters, bool card) {
    const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
    const auto shown = [&](std::size_t from, std::size_t to) {
        return card && units.size() >= 12 && (to <= 6 || from + 4 >= units.size());
    };
    for (std::size_t i = 0; i + pieceLength <= units.size(); ++i) {
        if (units[i].token != units[i + pieceLength - 1].token || shown(i, i + pieceLength))
            continue;
        const char32_t piece[] = {units[i].c, units[i + 1].c, units[i + 2].c, units[i + 3].c};
        if (withLetters && std::all_of(std::begin(piece), std::end(piece), digit)) continue;
        pieces_.insert(pieces::pieceKey(piece));
    }
    for (std::size_t i = 0; i + 3 <= units.size(); ++i) {
        char32_t piece[4];
        if (!shown(i, i + 3) && pieces::acrossOneMark(units, i, piece))
            pieces_.insert(pieces::pieceKey(piece));
    }
}

}  // namespace kestrova
