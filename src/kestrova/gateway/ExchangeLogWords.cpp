#include "kestrova/gateway/ExchangeLogWords.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

namespace kestrova {

namespace {

// The words of the refusals, statuses and messages gateways write, and the small words between
// them; banks, card schemes and wallets by name. No number's name (zero ... nine, ten, hundred,
// first, once, double, nil, ...), no letter alone but "a": a value written with these is a code
// made from them on purpose (see the guide). Sorted by bytes, lower case.
// clang-format off
constexpr std::string_view kEnglishWords[] = {
    "a", "able", "about", "above", "accept", "accepted", "access", "account", "accounts", "action",
    "activate", "activated", "active", "add", "added", "address", "after", "again", "against",
    "agent", "agrani", "all", "allowed", "already", "also", "american", "amex", "amount",
    "amounts", "an", "and", "another", "any", "api", "app", "application", "approval", "approved",
    "are", "aren't", "as", "at", "attempt", "attempted", "attempts", "authenticate",
    "authenticated", "authentication", "authorisation", "authorise", "authorised", "authorization",
    "authorize", "authorized", "available", "back", "bad", "balance", "bangla", "bank", "banking",
    "banks", "bdt", "be", "because", "been", "before", "being", "below", "between", "beyond",
    "bin", "bkash", "block", "blocked", "blocking", "brac", "by", "call", "can", "can't", "cancel",
    "canceled", "cancelled", "cannot", "capture", "captured", "card", "cardholder", "cards",
    "cash", "change", "charge", "charged", "check", "checkout", "choose", "city", "client",
    "closed", "code", "codes", "complete", "completed", "confirm", "confirmation", "confirmed",
    "connect", "connection", "contact", "continue", "correct", "could", "couldn't", "country",
    "credential", "credentials", "credit", "currency", "current", "customer", "customer's",
    "customers", "cvc", "cvv", "daily", "data", "date", "day", "days", "dbbl", "de", "debit",
    "decline", "declined", "delete", "deleted", "denied", "details", "device", "did", "didn't",
    "digit", "digits", "direct", "disabled", "do", "does", "doesn't", "don't", "done", "down",
    "due", "duplicate", "during", "dutch", "each", "ebl", "email", "emi", "empty", "enable",
    "enabled", "end", "ended", "ending", "enough", "enter", "entered", "error", "errors", "exceed",
    "exceeded", "exceeding", "exceeds", "exist", "exists", "expire", "expired", "expires",
    "expiry", "express", "fail", "failed", "failure", "fee", "fees", "field", "fields", "for",
    "format", "found", "fraud", "fraudulent", "from", "funds", "gateway", "get", "given", "go",
    "had", "has", "hasn't", "have", "haven't", "header", "here", "hold", "honor", "honour", "hour",
    "hours", "how", "id", "identity", "if", "in", "inactive", "incorrect", "information",
    "initiate", "initiated", "input", "installment", "installments", "instalment", "instalments",
    "insufficient", "interest", "internal", "internet", "inv", "invalid", "ipay", "is", "islami",
    "isn't", "issue", "issued", "issuer", "it", "it's", "its", "janata", "key", "later", "length",
    "less", "limit", "limits", "link", "list", "locked", "logged", "login", "logout", "long",
    "lost", "maintenance", "mandatory", "master", "mastercard", "match", "matched", "maximum",
    "may", "mcash", "merchant", "merchant's", "message", "method", "minimum", "minute", "minutes",
    "mismatch", "missing", "mobile", "month", "monthly", "months", "more", "must", "nagad", "name",
    "need", "net", "network", "new", "no", "not", "now", "number", "numbers", "of", "off", "offer",
    "offers", "on", "online", "only", "operation", "or", "order", "otp", "out", "over", "paid",
    "parameter", "parameters", "pass", "password", "pay", "payment", "payments", "pending", "per",
    "permitted", "phone", "pin", "please", "policy", "possible", "problem", "process", "processed",
    "processing", "profile", "provide", "provided", "pubali", "purchase", "reached", "reason",
    "received", "record", "ref", "refund", "refunded", "refuse", "refused", "register",
    "registered", "registration", "reject", "rejected", "remaining", "request", "requested",
    "required", "requires", "resend", "restricted", "result", "retry", "return", "risk", "rocket",
    "rule", "rules", "saved", "seconds", "secure", "security", "select", "selected", "sent",
    "server", "service", "session", "set", "should", "signature", "size", "so", "some",
    "something", "sonali", "sorry", "start", "started", "status", "still", "stolen", "store",
    "submit", "submitted", "success", "successful", "successfully", "such", "supported",
    "suspected", "suspended", "system", "taka", "tcash", "temporarily", "temporary", "tenure",
    "than", "that", "the", "their", "them", "then", "there", "these", "they", "this", "those",
    "time", "timed", "timeout", "times", "to", "today", "token", "too", "total", "transaction",
    "transactions", "trx", "try", "txn", "type", "ucb", "unable", "unattempted", "unauthorised",
    "unauthorized", "unavailable", "under", "unknown", "until", "up", "upay", "use", "used",
    "user", "valid", "validated", "validation", "value", "verification", "verified", "verify",
    "via", "visa", "wallet", "was", "wasn't", "we", "were", "what", "when", "where", "which",
    "while", "will", "with", "within", "without", "won't", "would", "wrong", "year", "years",
    "yet", "you", "you're", "your",
};

// Wallets written with a capital inside, as they are (their lower case is listed above).
constexpr std::string_view kMixedCaseWords[] = {
    "MasterCard", "bKash", "iPay", "mCash", "tCash",
};

// The Bangla words of the same refusals, in their canonical form (য়, ড় and ঢ় as the letter and
// its nukta). No number's name (শূন্য, এক ... আট, দশ, শত, হাজার, লাখ, কোটি, প্রথম, ...) but "নয়"
// ("is not", also the name of nine), which, as every word, cannot follow itself; no letter alone
// but the words "এ" and "ও". Sorted by bytes.
constexpr std::string_view kBanglaWords[] = {
    "অতিক্রম", "অতিক্রান্ত", "অথবা", "অনুগ্রহ", "অনুপলব্ধ", "অনুপস্থিত", "অনুমতি", "অনুমোদিত",
    "অনুরোধ", "অনুরোধটি", "অপর্যাপ্ত", "অপেক্ষমাণ", "অপেক্ষা", "অফার", "অবরুদ্ধ", "অবৈধ", "অর্থ",
    "অ্যাকাউন্ট", "আইডি", "আগে", "আপনাকে", "আপনার", "আপনি", "আবার", "আমরা", "আর", "ইএমআই",
    "ইতিমধ্যে", "ইতোমধ্যে", "ইন্টারনেট", "উপরে", "উপলব্ধ", "এ", "এই", "একাউন্ট", "এবং", "ও",
    "ওটিপি", "কম", "করতে", "করা", "করার", "করুন", "করে", "করেছেন", "করেননি", "কার্ড", "কার্ডটি",
    "কার্ডটির", "কার্ডে", "কার্ডের", "কিছুক্ষণ", "কিস্তি", "কোড", "ক্রেডিট", "ক্ষেত্র", "গৃহীত",
    "গ্রহণ", "গ্রহণযোগ্য", "গ্রাহক", "ঘণ্টা", "চলছে", "চেষ্টা", "জন্য", "টাকা", "টাকার",
    "ট্রানজেকশন", "ট্রানজ্যাকশন", "ডিভাইস", "ডুপ্লিকেট", "ডেবিট", "তথ্য", "ত্রুটি", "থেকে", "দিতে",
    "দিন", "দিয়ে", "দুঃখিত", "দেওয়া", "দেননি", "নগদ", "নতুন", "নম্বর", "নম্বরটি", "নম্বরে",
    "নয়", "না", "নিচে", "নিবন্ধন", "নিবন্ধিত", "নিশ্চিত", "নিষ্ক্রিয়", "নেই", "নেটওয়ার্ক", "পর",
    "পরিমাণ", "পরে", "পর্যাপ্ত", "পাওয়া", "পারছি", "পারছে", "পারবে", "পারবেন", "পারেননি",
    "পাসওয়ার্ড", "পিন", "পুনরায়", "পুরাতন", "পেমেন্ট", "পেমেন্টটি", "পেমেন্টের", "প্রক্রিয়া",
    "প্রক্রিয়াকরণ", "প্রত্যাখ্যাত", "প্রত্যাখ্যান", "প্রদত্ত", "প্রদান", "প্রবেশ", "প্রয়োজন",
    "প্রয়োজনীয়", "প্রযোজ্য", "ফিল্ড", "ফোন", "বন্ধ", "বর্তমানে", "বা", "বাকি", "বাতিল", "বার",
    "বিকাশ", "বেশি", "বৈধ", "ব্যর্থ", "ব্যাংক", "ব্যাংকের", "ব্যালেন্স", "ব্লক", "ভিসা", "ভুল",
    "মার্চেন্ট", "মার্চেন্টের", "মাস্টারকার্ড", "মিনিট", "মেয়াদ", "মেয়াদোত্তীর্ণ", "মোবাইল",
    "যাচাই", "যাচাইকরণ", "যাচ্ছে", "যাবে", "যায়", "যায়নি", "যোগাযোগ", "রকেট", "লগআউট", "লগইন",
    "লিখুন", "লেনদেন", "লেনদেনটি", "লেনদেনে", "লেনদেনের", "শেষ", "সংযোগ", "সক্রিয়", "সঠিক", "সফল",
    "সফলভাবে", "সময়", "সমস্যা", "সম্ভব", "সর্বনিম্ন", "সর্বোচ্চ", "সহায়তা", "সাময়িকভাবে",
    "সার্ভার", "সিভিভি", "সীমা", "সীমার", "সেবা", "সেবাটি", "সেশন", "সেশনটি", "সেশনের", "স্টোর",
    "হচ্ছে", "হবে", "হয়", "হয়নি", "হয়েছে",
};
// clang-format on

template <std::size_t N>
constexpr bool sortedOnce(const std::string_view (&words)[N]) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(words[i - 1] < words[i])) return false;
    }
    return true;
}
static_assert(sortedOnce(kEnglishWords) && sortedOnce(kMixedCaseWords) && sortedOnce(kBanglaWords),
              "the words are looked up by halving: keep them sorted");

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view word) {
    return std::binary_search(std::begin(words), std::end(words), word);
}

// The keys the library's requests send, and the same in lower case (for one written in upper
// case): the names of fields, fixed texts of the library's own.
struct RequestKeys {
    std::vector<std::string> exact, lowered;
};

template <class Record>
void addKeysOf(std::vector<std::string>& keys) {
    const auto& fields = platform::json_detail::fieldsOf<Record>();
    for (std::size_t i = 0; i < fields.size(); ++i) keys.push_back(fields.key(i));
}

const RequestKeys& requestKeys() {
    static platform::NoDestructor<RequestKeys> keys([] {
        RequestKeys made;
        addKeysOf<GWProcessRequestModel>(made.exact);
        addKeysOf<GWDeviceTokenRequestModel>(made.exact);
        addKeysOf<TransactionQueryBySessionRequestModel>(made.exact);
        addKeysOf<SendOTPRequestModel>(made.exact);
        addKeysOf<VerifyOTPandLoginandLogoutRequestModel>(made.exact);
        addKeysOf<PayWithCardOrSavedCardRequestModel>(made.exact);
        addKeysOf<CardDeleteRequestModel>(made.exact);
        // The EMI and offers lists' tables, and the language every request carries.
        for (const char* key : {"session_id", "reg_id", "enc_key", "lang"})
            made.exact.push_back(key);
        for (const std::string& key : made.exact) made.lowered.push_back(platform::lowercased(key));
        for (auto* list : {&made.exact, &made.lowered}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        return made;
    }());
    return *keys;
}

// ---- Reading the text ----

enum class Kind {
    Letter,      // a Latin letter, or a Bangla letter or sign
    Digit,       // an ASCII or Bangla digit
    Underscore,  // inside words ("tran_id")
    Apostrophe,  // ' or ’: inside a word between two Latin letters, else a mark
    Space,
    Mark,   // one of the marks allowed between words
    Other,  // anything else: the text is withheld
};

struct Unit {
    Kind kind = Kind::Other;
    bool latin = false;  // a Latin letter
    int digit = -1;      // a digit's value
};

Unit classify(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return {Kind::Letter, true, -1};
    if (c >= '0' && c <= '9') return {Kind::Digit, false, static_cast<int>(c - '0')};
    if (c >= 0x09E6 && c <= 0x09EF) return {Kind::Digit, false, static_cast<int>(c - 0x09E6)};
    if ((c >= 0x0981 && c <= 0x09E3) || c == 0x09F0 || c == 0x09F1) return {Kind::Letter};
    if (c == '_') return {Kind::Underscore};
    if (c == '\'' || c == 0x2019) return {Kind::Apostrophe};
    if (c == ' ') return {Kind::Space};
    static constexpr std::u32string_view marks = U".,:;!?\"()-/\u0964\u09F3\u2026";
    if (marks.find(c) != std::u32string_view::npos) return {Kind::Mark};
    return {};
}

// One piece of the text: a token (a word or a run of figures) or one character between tokens.
struct Piece {
    std::size_t begin = 0, end = 0;
    bool token = false;
    Kind kind = Kind::Other;  // of a character between tokens
    bool hasDigit = false;    // a token holding a digit
    bool digitsOnly = false;  // a token of digits alone
    std::size_t digits = 0;
    unsigned value = 0;  // of its first two digits
};

// The piece that starts at `at`. A token runs over letters, digits and "_", and over an
// apostrophe between two Latin letters.
Piece pieceAt(std::string_view text, std::size_t at) {
    Piece piece;
    piece.begin = at;
    std::size_t next = at;
    const Unit first = classify(platform::decodeUTF8At(text, next));
    const auto wordUnit = [](const Unit& u) {
        return u.kind == Kind::Letter || u.kind == Kind::Digit || u.kind == Kind::Underscore;
    };
    if (!wordUnit(first)) {
        piece.kind = first.kind;
        piece.end = next;
        return piece;
    }
    piece.token = true;
    piece.digitsOnly = true;
    Unit unit = first;
    std::size_t end = at;
    bool previousLatin = false;
    while (true) {
        if (unit.kind == Kind::Apostrophe) {
            // Part of the word only between two Latin letters ("doesn't", "customer's").
            std::size_t after = next;
            const Unit following =
                after < text.size() ? classify(platform::decodeUTF8At(text, after)) : Unit{};
            if (!previousLatin || !following.latin) break;
            piece.digitsOnly = false;
        } else if (!wordUnit(unit)) {
            break;
        } else if (unit.kind == Kind::Digit) {
            piece.hasDigit = true;
            if (piece.digits < 2)
                piece.value = piece.value * 10 + static_cast<unsigned>(unit.digit);
            ++piece.digits;
        } else {
            piece.digitsOnly = false;
        }
        previousLatin = unit.latin;
        end = next;
        if (next >= text.size()) break;
        unit = classify(platform::decodeUTF8At(text, next));
    }
    piece.end = end;
    return piece;
}

// ---- The words ----

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
// Latin words and keys are ASCII: lowered byte by byte.
std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A Latin word in lower case with its apostrophes as ', if it is written as words are: in lower
// case, capitalised or in upper case.
std::optional<std::string> foldedLatin(std::string_view word) {
    std::string folded;
    std::string letters;
    for (std::size_t at = 0; at < word.size();) {
        const char32_t c = platform::decodeUTF8At(word, at);
        if (c == 0x2019 || c == '\'') {
            folded += '\'';
        } else if (c < 0x80 && (isLower(static_cast<char>(c)) || isUpper(static_cast<char>(c)))) {
            letters += static_cast<char>(c);
            folded += static_cast<char>(isUpper(static_cast<char>(c)) ? c - 'A' + 'a' : c);
        } else {
            return std::nullopt;
        }
    }
    if (letters.empty()) return std::nullopt;
    const bool upper = std::all_of(letters.begin(), letters.end(), isUpper);
    const bool rest = std::all_of(letters.begin() + 1, letters.end(), isLower);
    if (!upper && !rest) return std::nullopt;
    return folded;
}

// A Bangla word in the lists' form: the letters with a nukta of their own (য়, ড়, ঢ়) written as
// the letter and its nukta, as text in canonical order has them.
std::string canonicalBangla(std::string_view word) {
    std::string out;
    for (std::size_t at = 0; at < word.size();) {
        const char32_t c = platform::decodeUTF8At(word, at);
        if (c == 0x09DC || c == 0x09DD || c == 0x09DF) {
            platform::appendUTF8(out, c == 0x09DC ? 0x09A1 : c == 0x09DD ? 0x09A2 : 0x09AF);
            platform::appendUTF8(out, 0x09BC);
        } else {
            platform::appendUTF8(out, c);
        }
    }
    return out;
}

bool isLatin(std::string_view word) {
    return !word.empty() && static_cast<unsigned char>(word.front()) < 0x80;
}

// The word as it is compared with its neighbour: folded, so that a re-cased repeat is one too.
std::string compared(std::string_view word) {
    return isLatin(word) ? asciiLowered(word) : canonicalBangla(word);
}

// A word without "_": one of the English words (or a wallet in its own spelling), or Bangla.
bool isListedWord(std::string_view word) {
    if (word.empty()) return false;
    if (isLatin(word)) {
        if (listed(kMixedCaseWords, word)) return true;
        const std::optional<std::string> folded = foldedLatin(word);
        return folded && listed(kEnglishWords, *folded);
    }
    return listed(kBanglaWords, canonicalBangla(word));
}

bool isRequestKey(std::string_view token) {
    const RequestKeys& keys = requestKeys();
    const std::string text(token);
    if (std::binary_search(keys.exact.begin(), keys.exact.end(), text)) return true;
    const bool upper = std::none_of(text.begin(), text.end(), isLower);
    return upper &&
           std::binary_search(keys.lowered.begin(), keys.lowered.end(), asciiLowered(text));
}

// A token with no digit that a line may show: a request key, or listed words joined by "_".
bool isKnownWord(std::string_view token) {
    if (isRequestKey(token)) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t underscore = token.find('_', start);
        if (!isListedWord(token.substr(start, underscore - start))) return false;
        if (underscore == std::string_view::npos) return true;
        start = underscore + 1;
    }
}

}  // namespace

void LiveWords::SentNumbers::addFrom(std::string_view value) {
    // The tokens of `value` as a line reads them (no apostrophe joins a number to anything), each
    // kept only while it is one or two digits alone. ASCII is read byte by byte: the values are
    // kilobytes long.
    bool inToken = false, digitsOnly = false;
    std::size_t digits = 0;
    unsigned number = 0;
    const auto endToken = [&] {
        if (inToken && digitsOnly && digits <= 2) numbers_.set(number);
        inToken = false;
    };
    for (std::size_t at = 0; at < value.size();) {
        const char c = value[at];
        int digit = -1;
        bool word = true;
        if (static_cast<unsigned char>(c) < 0x80) {
            ++at;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else {
                word = isLower(c) || isUpper(c) || c == '_';
            }
        } else {
            const Unit unit = classify(platform::decodeUTF8At(value, at));
            digit = unit.digit;
            word = unit.kind == Kind::Letter || unit.kind == Kind::Digit;
        }
        if (!word) {
            endToken();
            continue;
        }
        if (!inToken) {
            inToken = digitsOnly = true;
            digits = 0;
            number = 0;
        }
        if (digit < 0) {
            digitsOnly = false;
        } else if (++digits <= 2) {
            number = number * 10 + static_cast<unsigned>(digit);
        }
    }
    endToken();
}

std::optional<std::string> LiveWords::shown(std::string_view text, const SentNumbers& sent) {
    if (text.size() > maxBytes) return std::nullopt;
    std::string out;
    std::size_t copied = 0;  // what of `text` is in `out`
    std::size_t tokens = 0;
    std::string previousWord;  // folded; empty after anything but a word
    // The run of figures under way: its first piece's start, its last's end, its pieces.
    struct Figures {
        std::size_t begin = 0, end = 0, pieces = 0;
        Piece first;
    };
    std::optional<Figures> figures;
    const auto endFigures = [&] {
        if (!figures) return;
        const Piece& one = figures->first;
        const bool shownAsIs =
            figures->pieces == 1 && one.digitsOnly && one.digits <= 2 && !sent.has(one.value);
        out.append(text.substr(copied, figures->begin - copied));
        out.append(shownAsIs ? text.substr(figures->begin, figures->end - figures->begin)
                             : figuresMark);
        copied = figures->end;
        figures.reset();
    };
    std::size_t marks = 0, spaces = 0;  // of the run between two tokens
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        at = piece.end;
        if (!piece.token) {
            if (piece.kind != Kind::Space && piece.kind != Kind::Mark &&
                piece.kind != Kind::Apostrophe) {
                return std::nullopt;  // a control, a symbol, another script's letter or digit
            }
            ++marks;
            if (piece.kind == Kind::Space) ++spaces;
            if (marks > 3 || spaces > 1) return std::nullopt;
            continue;
        }
        marks = spaces = 0;
        if (++tokens > maxWords) return std::nullopt;
        const std::string_view token = text.substr(piece.begin, piece.end - piece.begin);
        if (piece.hasDigit && !isRequestKey(token)) {
            if (!figures) {
                figures = Figures{piece.begin, piece.end, 1, piece};
            } else {
                figures->end = piece.end;
                ++figures->pieces;
            }
            previousWord.clear();
            continue;
        }
        endFigures();
        if (!isKnownWord(token)) return std::nullopt;
        std::string word = compared(token);
        if (word == previousWord) return std::nullopt;
        previousWord = std::move(word);
    }
    endFigures();
    out.append(text.substr(copied));
    return out;
}

}  // namespace kestrova
