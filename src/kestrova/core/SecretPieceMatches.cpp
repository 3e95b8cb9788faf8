// The kinds of match of a gateway's text against the secrets added: each marks, in one reading of
// the texts, the characters it finds to be a secret's, in time linear in the reading.

#include <algorithm>
#include <cstdint>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"

namespace kestrova {

namespace {

// Marks what a piece or span found: 2 where it tells enough of a secret, else 1 (a stretch of
// found characters is judged whole: `Reading::judgeFound`).
void markFound(pieces::Reading& reading, std::size_t from, std::size_t to, bool tells) {
    const char found = tells ? 2 : 1;
    for (std::size_t k = from; k < to; ++k) reading.found[k] = std::max(reading.found[k], found);
}
void markFound(pieces::Reading& reading, std::size_t from, std::size_t to) {
    markFound(reading, from, to, pieces::tellsEnough(reading.stream.data() + from, to - from));
}

// Which units were read beside a dump, from the bytes it spells (`platform::readAsAReaderDoes`
// reads them before the dump as written): those that a unit after them in the same text begins
// before the end of.
std::vector<char> readBesideADump(const std::vector<pieces::Unit>& units) {
    std::vector<char> beside(units.size(), 0);
    std::uint32_t text = 0, first = UINT32_MAX;
    for (std::size_t u = units.size(); u-- > 0;) {
        if (units[u].text != text) text = units[u].text, first = UINT32_MAX;
        beside[u] = first < units[u].end;
        first = std::min(first, units[u].begin);
    }
    return beside;
}

}  // namespace

// Four characters in a row within a word, or three with one space or mark among them; judged
// with the spans (`Reading::judgeFound`). Not in what a dump spells: the reader reads any run
// that looks coded (a gateway's own keys and ids among them), and four characters of what it
// spells stand in a password's words by chance ("test" of an order's key in "kestrovatest"),
// while a secret dumped shows six in a row, which the spans find.
void SecretPieces::matchPieces(pieces::Reading& reading) const {
    const std::vector<pieces::Unit>& units = reading.units;
    const std::u32string& stream = reading.stream;
    const std::vector<char> beside = readBesideADump(units);
    for (std::size_t i = 0; i + pieceLength <= stream.size(); ++i) {
        if (!beside[i] && units[i].token == units[i + pieceLength - 1].token &&
            pieces_.contains(pieces::pieceKey(stream.data() + i)))
            markFound(reading, i, i + pieceLength);
    }
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        char32_t piece[4];
        if (!beside[i] && pieces::acrossOneMark(units, i, piece) &&
            pieces_.contains(pieces::pieceKey(piece)))
            markFound(reading, i, i + 3);
    }
}

// Six characters in a row whatever stands between them, and a whole secret.
void SecretPieces::matchSpans(pieces::Reading& reading) const {
    const std::u32string& stream = reading.stream;
    for (std::size_t i = 0; i + spanLength <= stream.size(); ++i) {
        const std::uint64_t key = pieces::spanKey(stream.data() + i);
        if (!spans_.contains(key)) continue;
        // (Of a password, six that tell too little are evidence too: `cardRunLength`.)
        const bool tells = pieces::tellsEnough(stream.data() + i, spanLength);
        markFound(reading, i, i + spanLength, tells || plainSpans_.contains(key));
    }
    for (const std::u32string& whole : wholeShort_) {
        for (std::size_t at = stream.find(whole); at != std::u32string::npos;
             at = stream.find(whole, at + 1))
            reading.mask(at, at + whole.size());
    }
}

// Six characters in a row of an encoded form (every third piece of a form is kept).
void SecretPieces::matchEncoded(pieces::Reading& reading) const {
    const std::vector<pieces::Unit>& units = reading.units;
    const std::u32string& stream = reading.stream;
    for (std::size_t i = 0; i + encodedPieceLength <= stream.size(); ++i) {
        const std::uint64_t key = pieces::encodedKey(stream.data() + i);
        if (key == 0 || !encoded_.contains(key)) continue;
        // An encoded form is letters and digits alone, as common as a word's ends: a window that
        // begins with the last character of a word before it ("passwd" before "u0043...") or
        // ends with the first of one after it leaves that character, which the next window
        // masks when it is the echo's.
        const std::size_t last = i + encodedPieceLength - 1;
        std::size_t from = units[i].token != units[i + 1].token ? i + 1 : i;
        std::size_t to = units[last].token != units[last - 1].token ? last : last + 1;
        // Only every third piece of a form is kept: the characters of the echo before and after
        // the piece in its word (two at most) are the form's too.
        for (std::size_t k = 1;
             k < encodedStride && from > 0 && units[from - 1].token == units[from].token &&
             stream[from - 1] < 0x80;
             ++k)
            --from;
        for (std::size_t k = 1; k < encodedStride && to < units.size() &&
                                units[to].token == units[to - 1].token && stream[to] < 0x80;
             ++k)
            ++to;
        reading.mask(from, to);
    }
}

namespace {

using Token = pieces::Reading::Token;

// For each token, whether it is one of a run of three numbers or more joined by one and the same
// mark (a date's or a time's: "2026-12-17", "17/12/2026", "10:30:00"). Two numbers joined are not
// enough: a code and its count ("2761/2") are no date.
std::vector<bool> inDateRuns(const pieces::Reading& reading, const std::vector<Token>& tokens) {
    std::vector<bool> dated(tokens.size(), false);
    for (std::size_t k = 0; k < tokens.size();) {
        std::size_t end = k + 1;
        if (tokens[k].number) {
            while (end < tokens.size() && tokens[end].number &&
                   reading.joinedBefore(tokens[end].begin) &&
                   reading.units[tokens[end].begin].before ==
                       reading.units[tokens[k + 1].begin].before)
                ++end;
        }
        if (end - k >= 3)
            std::fill(dated.begin() + static_cast<std::ptrdiff_t>(k),
                      dated.begin() + static_cast<std::ptrdiff_t>(end), true);
        k = end;
    }
    return dated;
}

}  // namespace

// Short secrets whole: a token that equals one (a small number by its value, a group of four or
// five digits, a short word or encoded form), and a run of digits and numbers' names that spells
// one or four characters of a secret.
void SecretPieces::matchShort(pieces::Reading& reading) const {
    const std::u32string& stream = reading.stream;
    const std::vector<Token>& tokens = reading.tokens();
    // A group of four or five digits of a password (a year) where it stands as that number: not
    // within a longer one ("20261217"), nor as a part of a date or a time ("2026-12-17",
    // "17/12/2026"), where it is the date's.
    const std::vector<bool> dated = digitGroups_.empty() ? std::vector<bool>(tokens.size(), false)
                                                         : inDateRuns(reading, tokens);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::u32string_view spelled(stream.data() + tokens[k].begin,
                                          tokens[k].end - tokens[k].begin);
        const int value = pieces::shortNumberOf(spelled);
        // A short number where it stands as the secret, not as a part of another value ("907"
        // of "R-907" or "907.00").
        bool shortSecret = value >= 0 && shortNumbers_.test(static_cast<std::size_t>(value)) &&
                           !reading.joinedToAValue(tokens[k].begin, tokens[k].end);
        for (const std::u32string& word : shortWords_) shortSecret = shortSecret || word == spelled;
        if (!dated[k] && pieces::tellsEnough(spelled.data(), spelled.size())) {
            for (const std::u32string& group : digitGroups_)
                shortSecret = shortSecret || group == spelled;
        }
        if (shortSecret) reading.mask(tokens[k].begin, tokens[k].end);
    }
    // Digits spelled one a token, or by numbers' names ("seven three seven", "eleven
    // twenty-two"): each digit with the token that spells it.
    std::u32string digits;
    std::vector<std::size_t> by;
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t end = i;
        digits.clear(), by.clear();
        while (end < tokens.size() && !tokens[end].digits.empty()) {
            digits += tokens[end].digits;
            by.insert(by.end(), tokens[end].digits.size(), end);
            ++end;
        }
        if (end - i >= 2 || (end > i && digits.size() >= 2 && !tokens[i].number)) {
            const int value = pieces::shortNumberOf(digits);
            if (value >= 0 && shortNumbers_.test(static_cast<std::size_t>(value)))
                reading.mask(tokens[i].begin, tokens[end - 1].end);
            for (std::size_t k = 0; k + pieceLength <= digits.size(); ++k) {
                if (pieces::tellsEnough(digits.data() + k, pieceLength) &&
                    pieces_.contains(pieces::pieceKey(digits.data() + k)))
                    reading.mask(tokens[by[k]].begin, tokens[by[k + pieceLength - 1]].end);
            }
        }
        i = end == i ? i + 1 : end;
    }
}

// A number on the text's digits alone, whatever stands between them: each digit (or a number's
// name) of the text in order, compared in runs of the secrets' widths; and so the numbers that
// stand alone in the text, in order (field names with digits of their own between them,
// "p1=401&p2=288", stand between too).
void SecretPieces::matchDigits(pieces::Reading& reading) const {
    if (digitWidths_.none()) return;
    const std::u32string& stream = reading.stream;
    struct Digit {
        char32_t c;
        std::size_t begin, end;  // units
    };
    std::vector<Digit> all, alone;
    for (const Token& token : reading.tokens()) {
        if (!token.number && !token.digits.empty()) {
            for (const char32_t d : token.digits) {
                all.push_back({d, token.begin, token.end});
                alone.push_back({d, token.begin, token.end});
            }
            continue;
        }
        for (std::size_t k = token.begin; k < token.end; ++k) {
            if (stream[k] < '0' || stream[k] > '9') continue;
            all.push_back({stream[k], k, k + 1});
            if (token.number) alone.push_back({stream[k], k, k + 1});
        }
    }
    std::u32string run;
    std::vector<std::size_t> within;
    for (const std::vector<Digit>* digits : {&all, &alone}) {
        run.clear();
        for (const Digit& d : *digits) run += d.c;
        // A card's first six and last four with something between, as a receipt prints them
        // ("401288XXXXXX1881"), tell nothing more: no digits in order within them are evidence.
        within.assign(run.size(), 0);
        for (const CardEnds& card : cardEnds_) {
            const std::u32string ends = card.first + card.last;
            for (std::size_t at = run.find(ends); at != run.npos; at = run.find(ends, at + 1)) {
                const Digit &six = (*digits)[at + 5], &four = (*digits)[at + 6];
                if (four.begin == six.end && reading.units[four.begin].before == 0) continue;
                std::fill_n(within.begin() + static_cast<std::ptrdiff_t>(at), ends.size(), at + 1);
            }
        }
        const auto maskDigits = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k)
                reading.mask((*digits)[k].begin, (*digits)[k].end);
        };
        for (std::size_t width = 1; width < digitWidths_.size(); ++width) {
            if (!digitWidths_.test(width)) continue;
            // (A number of `width` digits or fewer is compared whole: all of it is evidence.) A
            // stretch of runs found one after another is evidence where one of them tells enough
            // (`pieces::tellsEnough`): "000000" and "100000" alone are not; a card's
            // `cardRunLength` digits in order are, whatever they spell.
            const bool whole = width < spanLength || width >= cardRunLength;
            std::size_t from = 0, to = 0;  // the stretch found so far
            bool tells = false;
            for (std::size_t i = 0; i + width <= run.size(); ++i) {
                if (!digitRuns_.contains(pieces::digitKey(run.data() + i, width)) ||
                    (within[i] != 0 && within[i] == within[i + width - 1]))
                    continue;
                if (i > to) {
                    if (tells) maskDigits(from, to);
                    from = i, tells = false;
                }
                to = i + width;
                tells = tells || whole || pieces::tellsEnough(run.data() + i, width);
            }
            if (tells) maskDigits(from, to);
        }
        // A longer number whole, whatever it spells.
        for (const std::u32string& number : wholeNumbers_) {
            for (std::size_t at = run.find(number); at != std::u32string::npos;
                 at = run.find(number, at + 1))
                maskDigits(at, at + number.size());
        }
    }
}

// An expiry where its month and year stand as two numbers in a row, or as one.
void SecretPieces::matchExpiries(pieces::Reading& reading) const {
    if (expiries_.empty()) return;
    const std::u32string& stream = reading.stream;
    struct Number {
        std::size_t begin, end;
        int value;
    };
    std::vector<Number> numbers;
    for (std::size_t i = 0; i < stream.size();) {
        const std::size_t end = reading.tokenEnd(i);
        const std::u32string_view token(stream.data() + i, end - i);
        for (const Expiry& expiry : expiries_) {
            if (token == expiry.digits) reading.mask(i, end);
        }
        if (const int value = pieces::numberOf(token); value >= 0)
            numbers.push_back({i, end, value});
        i = end;
    }
    for (std::size_t k = 0; k + 1 < numbers.size(); ++k) {
        // (Not two numbers of a run of more: a date's or a time's, "2026-11-27", "11:27:43".)
        if (!reading.joinedBefore(numbers[k].begin) && !reading.joinedAfter(numbers[k + 1].end) &&
            isExpiry(numbers[k].value, numbers[k + 1].value)) {
            reading.mask(numbers[k].begin, numbers[k].end);
            reading.mask(numbers[k + 1].begin, numbers[k + 1].end);
        }
    }
}

bool SecretPieces::isExpiry(int month, int year) const {
    return std::any_of(expiries_.begin(), expiries_.end(), [&](const Expiry& expiry) {
        return month == expiry.month && (year == expiry.year || year == 2000 + expiry.year % 100 ||
                                         year == expiry.year % 100);
    });
}

// A card's record: values joined each to the next by one mark ("4012888888881881,09/29,123",
// "4012888888881881|01|30|123", "[4012888888881881,1,30,123]", "123/0130"). A CVV's value or an
// expiry's month and year joined to another value is taken for a part of it ("R-907", "907.00",
// "1,907", "2026-09-29") where that is all the run holds of the payment; where another of its
// values stands in the same run (a secret's number masked, the CVV, the expiry, the card's first
// six or last four as a receipt shows them, or any month and year: "****1881,123",
// "123/0130", "2026-01-30,123"), the run is a record of the payment and they are masked with it.
void SecretPieces::matchRecords(pieces::Reading& reading) const {
    if (expiries_.empty() && shortNumbers_.none()) return;
    const std::u32string& stream = reading.stream;
    struct Value {
        std::size_t begin, end;
        int number;  // of one to four digits, else -1
        bool masked;
        bool beside;  // the card's end, or a month and a year as one number ("0130")
    };
    const auto cardsEnd = [this](std::u32string_view token) {
        return std::any_of(cardEnds_.begin(), cardEnds_.end(), [&](const CardEnds& card) {
            return token.substr(0, 6) == card.first ||
                   (token.size() >= 4 && token.substr(token.size() - 4) == card.last);
        });
    };
    const auto monthAndYear = [](const Value& month, const Value& year) {
        return month.number >= 1 && month.number <= 12 && month.end - month.begin <= 2 &&
               year.number >= 0 && (year.end - year.begin == 2 || year.end - year.begin == 4);
    };
    std::vector<Value> run;
    std::vector<char> part;  // of the run: a CVV's value or an expiry's month or year
    const auto judge = [&] {
        if (run.size() < 2) return;
        part.assign(run.size(), 0);
        std::size_t secrets = 0, beside = 0;
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (k + 1 < run.size() && run[k].number >= 0 && run[k + 1].number >= 0 &&
                isExpiry(run[k].number, run[k + 1].number)) {
                part[k] = part[k + 1] = 1;
                ++secrets, ++k;
            } else if (run[k].number >= 0 && run[k].end - run[k].begin <= 3 &&
                       shortNumbers_.test(static_cast<std::size_t>(run[k].number))) {
                part[k] = 1;
                ++secrets;
            } else if (run[k].masked) {
                ++secrets;
            } else if (run[k].beside) {
                ++beside;
            }
        }
        for (std::size_t k = 0; secrets > 0 && k + 1 < run.size(); ++k) {
            if (!part[k] && !part[k + 1] && monthAndYear(run[k], run[k + 1])) ++beside, ++k;
        }
        if (secrets == 0 || secrets + beside < 2) return;
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (part[k]) reading.mask(run[k].begin, run[k].end);
        }
    };
    for (const Token& token : reading.tokens()) {
        if (!reading.joinedTo(token.begin)) {
            judge();
            run.clear();
        }
        const auto from = reading.masked.begin() + static_cast<std::ptrdiff_t>(token.begin);
        const auto to = reading.masked.begin() + static_cast<std::ptrdiff_t>(token.end);
        const std::u32string_view spelled(stream.data() + token.begin, token.end - token.begin);
        const int number = pieces::numberOf(spelled);
        run.push_back(
            {token.begin, token.end, number, std::any_of(from, to, [](char m) { return m != 0; }),
             cardsEnd(spelled) || (spelled.size() == 4 && number >= 100 && number / 100 <= 12)});
    }
    judge();
}

}  // namespace kestrova
