// Writing records back through their field tables, and reading an object back as texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONEncoder.h"

using namespace kestrova::platform;

namespace {

// Both members are optional, so a default `Leaf` is written as `{}`. `amount` lets the tests put a
// number deep inside a `Tree`.
struct Leaf {
    std::optional<std::string> name;
    std::optional<double> amount;
    static void describe(JSONFields<Leaf>& f) {
        f.optional("name", &Leaf::name);
        f.optional("amount", &Leaf::amount);
    }
};

// The order of the calls in `describe` is the order of the written members, which the expected
// texts below spell out in full. Only `id` is required.
struct Tree {
    std::string id;
    std::optional<std::vector<std::shared_ptr<Leaf>>> leaves;
    std::optional<JSONAny> raw;
    std::optional<bool> flag;
    std::optional<std::int64_t> count;
    static void describe(JSONFields<Tree>& f) {
        f.required("id", &Tree::id);
        f.optional("leaves", &Tree::leaves);
        f.optional("raw", &Tree::raw);
        f.optional("flag", &Tree::flag);
        f.optional("count", &Tree::count);
    }
};

TEST(JSONEncoder, WritesInTableOrderAndLeavesAbsentValuesOut) {
    Tree tree;
    tree.id = "a\"\n\xff";  // escaped; a byte that is not UTF-8 becomes U+FFFD
    EXPECT_EQ(*JSONEncoder::encode(tree).json, "{\"id\":\"a\\\"\\n\xEF\xBF\xBD\"}");

    // A required member is written even when empty, so `"id":""` appears where an absent optional
    // would be left out. 1e20 is past the range of a 64-bit integer and must still come out as
    // plain digits, and the default leaf as `{}`.
    tree.id = "";
    tree.leaves = std::vector<std::shared_ptr<Leaf>>{std::make_shared<Leaf>(Leaf{"x", 1e20}),
                                                     std::make_shared<Leaf>()};
    // The text of a `JSONAny` goes into the output as it stands, so its inner null stays, unlike
    // an optional without a value.
    tree.raw = JSONAny{"[1,{\"b\":null}]"};
    tree.flag = false;
    tree.count = -3;
    EXPECT_EQ(*JSONEncoder::encode(tree).json,
              R"({"id":"","leaves":[{"name":"x","amount":100000000000000000000},{}],)"
              R"("raw":[1,{"b":null}],"flag":false,"count":-3})");

    // Reading what was written gives the same record again.
    auto again = JSONDecoder::decode<Tree>(*JSONEncoder::encode(tree).json);
    ASSERT_TRUE(again.ok());
    // The records are compared through their written texts, because the leaves are shared pointers
    // and would compare by address.
    EXPECT_EQ(*JSONEncoder::encode(*again.value).json, *JSONEncoder::encode(tree).json);
}

TEST(JSONEncoder, NumberWithoutJSONFormFailsTheWholeRecord) {
    // JSON has no literal for infinity or NaN. The bad number sits in a leaf inside a list, so the
    // failure has to travel from the nested record up to the whole result.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        Tree tree;
        tree.leaves = std::vector<std::shared_ptr<Leaf>>{std::make_shared<Leaf>(Leaf{"x", bad})};
        const JSONEncoded encoded = JSONEncoder::encode(tree);
        EXPECT_FALSE(encoded.ok());
        // Only the member's name is looked for, which leaves the rest of the wording free.
        EXPECT_NE(encoded.error.find("amount"), std::string::npos) << encoded.error;
    }
}

TEST(JSONEncoder, ObjectMemberTextsKeepDocumentOrder) {
    // A string member comes back as its decoded text without quotes, while a number, boolean, null
    // or object comes back as its JSON text. So "t" gives `t` and the object gives `{"k":1}`.
    auto members =
        objectMemberTexts(R"({"z":"t","a":1500,"m":10.5,"b":true,"n":null,"o":{"k":1}})");
    ASSERT_TRUE(members);
    EXPECT_EQ(*members, (std::vector<std::pair<std::string, std::string>>{{"z", "t"},
                                                                          {"a", "1500"},
                                                                          {"m", "10.5"},
                                                                          {"b", "true"},
                                                                          {"n", "null"},
                                                                          {"o", "{\"k\":1}"}}));
    // An array, a bare string and cut-off text give no value at all, whereas `{}` gives a list
    // with nothing in it. Callers can thus tell "not an object" from "no members".
    EXPECT_FALSE(objectMemberTexts("[]"));
    EXPECT_FALSE(objectMemberTexts("\"text\""));
    EXPECT_FALSE(objectMemberTexts("{"));
    EXPECT_EQ(objectMemberTexts("{}")->size(), 0u);
}

// Every kind a request record may hold, one key written twice, and a value of its own encoder.
struct Flat {
    std::string text;
    double amount = 0;
    std::optional<std::int64_t> whole;
    std::optional<int> small;
    std::optional<double> fee;
    std::optional<bool> flag;
    std::optional<std::string> note;
    std::optional<std::shared_ptr<Leaf>> leaf;
    std::optional<std::vector<std::string>> list;
    std::optional<JSONAny> raw;
    std::optional<double> percent;  // written by its own encoder, as a text
    std::optional<std::string> again;
    // `text` and `amount` are plain members and are written in each record, even at their
    // defaults. The others appear only when set.
    static void describe(JSONFields<Flat>& f) {
        f.required("text", &Flat::text);
        f.required("amount", &Flat::amount);
        f.optional("whole", &Flat::whole);
        f.optional("small", &Flat::small);
        f.optional("fee", &Flat::fee);
        f.optional("flag", &Flat::flag);
        f.optional("note", &Flat::note);
        f.optional("leaf", &Flat::leaf);
        f.optional("list", &Flat::list);
        f.optional("raw", &Flat::raw);
        // The first function reads and the second writes. The reader accepts any value and stores
        // nothing, which is enough here because `Flat` is written but never decoded.
        f.custom<double>(
            "percent", &Flat::percent,
            [](const JSONValue&, std::optional<double>&, std::string&) { return true; },
            [](const double& value, std::string& out, std::string&) {
                // The writer appends finished JSON, so it has to add the quotes itself. The cast
                // drops the fraction: 12.9 is written as `"12%"`, not `"13%"`.
                out += "\"" + std::to_string(static_cast<int>(value)) + "%\"";
                return true;
            });
        // This reuses the key of an earlier entry in the table, so a record with both members set
        // holds two values for one key.
        f.optional("note", &Flat::again);
    }
};

TEST(JSONEncoder, MemberTextsAreWhatWritingAndReadingBackGives) {
    // The request pairs are made straight from the record; the JSON round trip they replace is
    // the reference, over numbers at the edges of their written forms and texts that are not
    // UTF-8.
    const double numbers[] = {0,
                              -0.0,
                              1500,
                              10.5,
                              -3,
                              0.1 + 0.2,
                              1e-7,
                              5e-324,
                              1e20,
                              -1e20,
                              9007199254740993.0,
                              9223372036854775808.0,
                              -9223372036854775808.0,
                              18446744073709551616.0,
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::min()};
    // The explicit length 11 takes in the literal's own terminator, so that text has a nul in the
    // middle and another at the end. The last four entries are not valid UTF-8: stray bytes, a
    // sequence cut short, an encoded surrogate and an overlong form. Both ways of making the pairs
    // must replace such bytes alike.
    const std::string texts[] = {"",
                                 "plain",
                                 "a&b=c d/?",
                                 "\"quoted\"\n\t\\",
                                 std::string("nul\0inside", 11),
                                 "\xE0\xA6\x95\xE0\xA7\x8D \xF0\x9F\x87\xA7",
                                 "\xff\xfe",
                                 "ab\xE0\xA6",
                                 "\xED\xA0\x80 surrogate",
                                 "\xC0\xAF overlong"};
    std::vector<Flat> records;
    for (double number : numbers) {
        Flat r;
        r.amount = number;
        // Negating sends each number through the optional field with the other sign, so 0 is also
        // tried as -0.0.
        r.fee = -number;
        r.percent = 12.9;
        records.push_back(r);
    }
    for (const std::string& text : texts) {
        Flat r;
        r.text = text;
        r.note = text;
        // The smallest 64-bit value has no positive counterpart, so code that negates it before
        // writing the digits would overflow.
        r.whole = std::numeric_limits<std::int64_t>::min();
        r.small = -7;
        r.flag = true;
        // The same text also goes into a nested record and a list, whose member texts are JSON.
        // There it has to stay escaped, while `text` and `note` come out unescaped.
        r.leaf = std::make_shared<Leaf>(Leaf{text, 2.5});
        r.list = std::vector<std::string>{text, "x"};
        // `2.50` and the escaped letter can each be written in more than one way. The direct route
        // has to settle on the form the round trip gives.
        r.raw = JSONAny{"{\"k\":[1,2.50,\"\\u00e9\"]}"};
        records.push_back(r);
    }
    {
        Flat r;
        r.again = "later";  // the second "note" alone
        // `push_back` copies the record, so `r` can be changed and added again as the second case.
        records.push_back(r);
        r.note = "earlier";  // both: the later value in the earlier place
        records.push_back(r);
    }
    for (const Flat& record : records) {
        const JSONEncoded encoded = JSONEncoder::encode(record);
        ASSERT_TRUE(encoded.ok()) << encoded.error;
        // The reference goes the long way, from record to JSON text and back to pairs. The
        // comparison below covers order as well as content, since both sides are lists of pairs.
        const auto expected = objectMemberTexts(*encoded.json);
        ASSERT_TRUE(expected);
        const auto direct = JSONEncoder::memberTexts(record);
        ASSERT_TRUE(direct);
        EXPECT_EQ(*direct, *expected) << *encoded.json;
    }

    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        Flat r;
        // `memberTexts` must refuse what `encode` refuses, or a request could go out with a number
        // that has no written form.
        r.fee = bad;
        EXPECT_FALSE(JSONEncoder::encode(r).ok());
        EXPECT_FALSE(JSONEncoder::memberTexts(r)) << "a record that cannot be written has none";
    }
}

}  // namespace
