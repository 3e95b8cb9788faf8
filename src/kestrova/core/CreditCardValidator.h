#pragma once
// Card-number brand detection from a table of regular expressions, and the Luhn check.
// Public: host code may make a validator and call every operation. Holds no checkout state.

#include <any>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// One rule: a brand's name and the expression that the whole digit string of its numbers
// matches (ICU syntax: \d is any Unicode decimal digit, [0-9] the ASCII digits only).
// Two rules are equal when their names are equal; the expression plays no part.
struct CreditCardValidationType {
    std::string name;
    std::string regex;

    // `name` and `regex` from the texts under "name" and "regex" (a std::string, std::string_view
    // or C string); a missing key or a value of another type gives the empty text.
    explicit CreditCardValidationType(const std::map<std::string, std::any>& dict);

    friend bool operator==(const CreditCardValidationType& a, const CreditCardValidationType& b) {
        return a.name == b.name;
    }
};

// The built-in rules, in order: Amex, Visa, MasterCard, Maestro; each entry has "name" and
// "regex". Made once, at the first use.
const std::vector<std::map<std::string, std::string>>& cardTypeRegexTable();

class CreditCardValidator {
public:
    CreditCardValidator() = default;

    // The rules, built from `cardTypeRegexTable()` at the first read; the reference may be used
    // to change the list in place. Setting the list replaces it for good.
    std::vector<CreditCardValidationType>& types();
    void setTypes(std::vector<CreditCardValidationType> types);

    // The first rule whose expression matches the whole of `onlyNumbers(string)`, or none.
    // A rule whose expression is not valid matches nothing.
    std::optional<CreditCardValidationType> type(const std::string& string);
    // The Luhn check of the decimal digits of `string`; fewer than 9 digits fail. Digits of any
    // script count by their numeric value (Bengali ০–৯ are 0–9).
    bool validate(const std::string& string) const;
    // True when `type(string)` gives a rule with the same name as `forType`.
    bool validate(const std::string& string, const CreditCardValidationType& forType);
    // `string` without every character that is not a Unicode decimal digit, order kept.
    std::string onlyNumbers(const std::string& string) const;

private:
    std::optional<std::vector<CreditCardValidationType>> types_;
};

}  // namespace kestrova
