// The JSON writer: plain shortest decimals, compact objects in insertion order that the strict
// reader reads back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONWriter.h"

using kestrova::platform::JSONDecoder;
using kestrova::platform::JSONFields;
using kestrova::platform::JSONWriter;

namespace {

// Target of the read-back at the end of the second test, with one optional member for each kind of
// value written there: text, integer, double and boolean. describe() ties the JSON keys to the
// members, and decode<Written> fills them through it.
struct Written {
    std::optional<std::string> text;
    std::optional<std::int64_t> whole;
    std::optional<double> number;
    std::optional<bool> flag;
    static void describe(JSONFields<Written>& f) {
        f.optional("text", &Written::text);
        f.optional("whole", &Written::whole);
        f.optional("number", &Written::number);
        f.optional("flag", &Written::flag);
    }
};

}  // namespace

// Exact expectations come first, then a property checked over many drawn values, and last the
// smallest double.
TEST(JSONWriterTest, FormatDecimalWritesPlainShortestDigits) {
    // 9007199254740993 is 2^53 + 1, which no double holds; the literal rounds to the even
    // neighbour, so the text ends in 2. 0.1 + 0.2 needs 17 digits to read back as itself, while
    // 0.1 needs one. Negative zero loses its sign, and NaN and infinity become null because JSON
    // has no number for them.
    const std::pair<double, const char*> cases[] = {
        {1500.0, "1500"},
        {10.5, "10.5"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {-2.25, "-2.25"},
        {-1500.0, "-1500"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-7, "0.0000001"},
        {123456789.125, "123456789.125"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992"},
        {std::nan(""), "null"},
        {HUGE_VAL, "null"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(kestrova::platform::formatDecimal(value), text) << value;
    }

    // Any value: no exponent, and the text reads back as the same double.
    std::mt19937_64 random(42);
    // With a mantissa below 10 and exponents from -30 to 30, both long runs of trailing zeros and
    // long runs of leading ones occur.
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 2000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const std::string text = kestrova::platform::formatDecimal(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    // 5e-324 is the smallest positive double. Written plainly it has 323 zeros between the point
    // and the 5, so it also shows that long output is not cut short.
    const std::string tiny = kestrova::platform::formatDecimal(5e-324);
    EXPECT_EQ(tiny.find('e'), std::string::npos);
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), 5e-324);
}

TEST(JSONWriterTest, BuildsCompactObjectsInInsertionOrder) {
    std::optional<std::string> absentText;
    std::optional<double> absentNumber;
    std::optional<std::string> presentText = "";
    // "z" goes in before "a", so sorted keys would show up in the expected text.
    auto inner = JSONWriter::object().set("z", 1).set("a", 2.5);
    auto list = JSONWriter::array()
                    .append("x")
                    .append(std::int64_t{-3})
                    .append(1500.0)
                    .append(false)
                    .append(std::optional<std::string>());
    // Setting "store_id" a second time replaces the value but keeps its first place. Absent
    // optionals leave out their key, or their element in the list, whereas a present empty text is
    // written as "". The 64-bit count keeps its final 3, which a detour through double would turn
    // into 2.
    auto json = JSONWriter::object()
                    .set("store_id", "demo")
                    .set("amount", 1500.0)
                    .set("count", std::int64_t{9007199254740993})
                    .set("missing", absentText)
                    .set("missingNumber", absentNumber)
                    .set("empty", presentText)
                    .set("flag", true)
                    .set("inner", inner)
                    .set("list", list)
                    .set("quote", std::string("a\"b\\c\n\x01 ক"))
                    .set("store_id", std::string("replaced"))
                    .dump();
    EXPECT_EQ(
        json,
        R"({"store_id":"replaced","amount":1500,"count":9007199254740993,"empty":"","flag":true,)"
        R"("inner":{"z":1,"a":2.5},"list":["x",-3,1500,false],"quote":"a\"b\\c\n\u0001 ক"})");
    EXPECT_EQ(JSONWriter::object().dump(), "{}");
    EXPECT_EQ(JSONWriter::array().dump(), "[]");

    // What the writer writes, the strict reader reads back.
    auto back = JSONDecoder::decode<Written>(JSONWriter::object()
                                                 .set("text", "ক\"")
                                                 .set("whole", 10)
                                                 .set("number", 0.1)
                                                 .set("flag", false)
                                                 .dump());
    // Stops here on a decoding error, since the lines below dereference back.value.
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->text, "ক\"");
    EXPECT_EQ(back.value->whole, 10);
    EXPECT_EQ(back.value->number, 0.1);
    EXPECT_EQ(back.value->flag, false);
}
