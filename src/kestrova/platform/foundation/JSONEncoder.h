#pragma once
// Writing records back to JSON through the field tables that read them (see JSON.h), and reading
// the members of a JSON object back as texts.
//
//   platform::JSONEncoded e = platform::JSONEncoder::encode(record);  // e.ok(), e.json, e.error

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova::platform {

struct JSONEncoded {
    std::optional<std::string> json;  // compact JSON text
    std::string error;
    bool ok() const { return json.has_value(); }
};

class JSONEncoder {
public:
    // Writes a record through its `describe` table as one compact JSON object. Fails only when a
    // value has no JSON form (a number that is not finite).
    template <class R>
    static JSONEncoded encode(const R& record) {
        static_assert(json_detail::IsRecord<R>::value,
                      "JSONEncoder::encode needs a record with describe");
        JSONEncoded result;
        std::string text;
        if (json_detail::Kind<R>::write(record, text, result.error)) result.json = std::move(text);
        return result;
    }

    // The members of the object `encode` writes, each value as text, exactly as
    // `objectMemberTexts(*encode(record).json)` gives them, but made straight from the record:
    // nothing is written to JSON and read back. No value when the record cannot be written.
    template <class R>
    static std::optional<std::vector<std::pair<std::string, std::string>>> memberTexts(
        const R& record) {
        static_assert(json_detail::IsRecord<R>::value,
                      "JSONEncoder::memberTexts needs a record with describe");
        std::vector<std::pair<std::string, std::string>> members;
        std::string error;
        if (!json_detail::fieldsOf<R>().memberTextsInto(record, members, error)) {
            return std::nullopt;
        }
        return members;
    }
};

// The members of the JSON object in `json`, in document order, each value as text: a string as
// itself, a number in plain decimal notation (formatDecimal), any other kind as its compact JSON
// text. No value when `json` is not JSON or its top level is not an object.
std::optional<std::vector<std::pair<std::string, std::string>>> objectMemberTexts(
    const std::string& json);

}  // namespace kestrova::platform
