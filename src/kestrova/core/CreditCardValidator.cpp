/*
 * Finds a card number's brand and checks its Luhn sum. Both paths first reduce the input to its
 * decimal digits, so blanks and dashes in a typed number do no harm. Brand detection then tries
 * the rules in list order, while the Luhn check uses no rules at all.
 */
#include "kestrova/core/CreditCardValidator.h"

#include <string_view>

#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

namespace {

// The pointer form of any_cast gives null on another type instead of throwing, and it matches
// exact types only, hence one attempt for each kind of text.
std::string textValue(const std::map<std::string, std::any>& dict, const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end()) return "";
    const std::any& value = it->second;
    if (const auto* s = std::any_cast<std::string>(&value)) return *s;
    if (const auto* sv = std::any_cast<std::string_view>(&value)) return std::string(*sv);
    if (const auto* cs = std::any_cast<const char*>(&value)) return *cs ? std::string(*cs) : "";
    return "";
}

}  // namespace

CreditCardValidationType::CreditCardValidationType(const std::map<std::string, std::any>& dict)
    : name(textValue(dict, "name")), regex(textValue(dict, "regex")) {}

const std::vector<std::map<std::string, std::string>>& cardTypeRegexTable() {
    // MasterCard: 51–55 and four digits, exactly 677189, or 2221–2720 and two digits.
    static const std::vector<std::map<std::string, std::string>> table = {
        {{"name", "Amex"}, {"regex", R"(^3[47][0-9]{5,}$)"}},
        {{"name", "Visa"}, {"regex", R"(^4\d{0,}$)"}},
        {{"name", "MasterCard"},
         {"regex",
          R"(^(5[1-5][0-9]{4}|677189)|^(222[1-9]|22[3-9]\d|2[3-6]\d{2}|27[0-1]\d|2720)([0-9]{2})$)"}},
        {{"name", "Maestro"}, {"regex", R"(^(?:5[0678]\d\d|6304|6390|67\d\d)\d{8,15}$)"}},
    };
    return table;
}

// An empty list set by the host counts as set, so the built-in rules do not come back.
std::vector<CreditCardValidationType>& CreditCardValidator::types() {
    if (!types_) {
        std::vector<CreditCardValidationType> built;
        for (const auto& entry : cardTypeRegexTable()) {
            std::map<std::string, std::any> dict;
            for (const auto& [key, value] : entry) dict.emplace(key, value);
            built.emplace_back(dict);
        }
        types_ = std::move(built);
    }
    return *types_;
}

void CreditCardValidator::setTypes(std::vector<CreditCardValidationType> types) {
    types_ = std::move(types);
}

std::optional<CreditCardValidationType> CreditCardValidator::type(const std::string& string) {
    const std::string digits = onlyNumbers(string);
    for (const auto& rule : types()) {
        // Returns a copy, so the result outlives later changes to the list. With the built-in
        // rules, "4111 1111" becomes "41111111" and gives Visa.
        if (platform::NSPredicateMatches(rule.regex, digits)) return rule;
    }
    return std::nullopt;
}

bool CreditCardValidator::validate(const std::string& string) const {
    const std::u32string digits = platform::toUTF32(onlyNumbers(string));
    if (digits.size() < 9) return false;
    int total = 0;
    // Counted from the right: the last digit is position 0 and is not doubled.
    std::size_t position = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++position) {
        const std::optional<int> value = platform::decimalDigitValue(*it);
        if (!value || *value < 0 || *value > 9) return false;
        const int v = *value;
        // Adds the two digits of the doubled value: v / 5 is its tens digit, 1 from 5 upwards. For
        // 7, doubled to 14, this gives 4 + 1 = 5.
        total += (position % 2 == 1) ? (2 * v) % 10 + v / 5 : v;
    }
    return total % 10 == 0;
}

bool CreditCardValidator::validate(const std::string& string,
                                   const CreditCardValidationType& forType) {
    const std::optional<CreditCardValidationType> found = type(string);
    // Compares names only and runs no Luhn check.
    return found && *found == forType;
}

std::string CreditCardValidator::onlyNumbers(const std::string& string) const {
    const auto& digitsSet = platform::CharacterSet::decimalDigits();
    std::u32string kept;
    // Works on whole code points, because a digit outside ASCII takes several bytes in UTF-8.
    // Digits keep their script, so [0-9] in a rule does not match Bengali ones.
    for (char32_t c : platform::toUTF32(string)) {
        if (digitsSet.contains(c)) kept.push_back(c);
    }
    return platform::toUTF8(kept);
}

}  // namespace kestrova
