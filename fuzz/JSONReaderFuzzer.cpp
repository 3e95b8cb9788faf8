// The strict JSON reader: any bytes either fail with a message or give a document whose every
// value can be walked, and whose compact text reads back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONEncoder.h"

namespace {

using kestrova::platform::JSONValue;

void walk(const JSONValue& value, int depth) {
    (void)value.kindName();
    (void)value.displayPath();
    (void)value.asString();
    (void)value.asDouble();
    (void)value.asInt64();
    (void)value.isInteger();
    if (depth > 64) return;
    for (std::size_t i = 0; i < value.count(); ++i) walk(value.element(i), depth + 1);
    for (const char* key : {"status", "data", "", "desc"}) {
        if (auto member = value.member(key)) walk(*member, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrova::platform::Data bytes(reinterpret_cast<const char*>(data), size);
    kestrova::platform::json_detail::JSONDocument document;
    std::string error;
    if (!document.parse(bytes, error)) {
        if (error.empty()) __builtin_trap();  // a failure always says why
        return 0;
    }
    const JSONValue root = document.root();
    walk(root, 0);

    // The compact text reads back, and from then on stays the same (the first writing may
    // normalise a number: 1e-999 reads as 0.0, which reads back as the whole number 0).
    kestrova::platform::json_detail::JSONDocument again;
    if (!again.parse(root.text(), error)) __builtin_trap();
    const std::string text = again.root().text();
    kestrova::platform::json_detail::JSONDocument third;
    if (!third.parse(text, error) || third.root().text() != text) __builtin_trap();
    (void)kestrova::platform::objectMemberTexts(bytes);
    return 0;
}
