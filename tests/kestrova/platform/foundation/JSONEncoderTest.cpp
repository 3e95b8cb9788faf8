// Writing records back through their field tables, and reading an object back as texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/JSONEncoder.h"

using namespace kestrova::platform;

namespace {

struct Leaf {
    std::optional<std::string> name;
    std::optional<double> amount;
    static void describe(JSONFields<Leaf>& f) {
        f.optional("name", &Leaf::name);
        f.optional("amount", &Leaf::amount);
    }
};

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

    tree.id = "";
    tree.leaves = std::vector<std::shared_ptr<Leaf>>{std::make_shared<Leaf>(Leaf{"x", 1e20}),
                                                     std::make_shared<Leaf>()};
    tree.raw = JSONAny{"[1,{\"b\":null}]"};
    tree.flag = false;
    tree.count = -3;
    EXPECT_EQ(*JSONEncoder::encode(tree).json,
              R"({"id":"","leaves":[{"name":"x","amount":100000000000000000000},{}],)"
              R"("raw":[1,{"b":null}],"flag":false,"count":-3})");

    // Reading what was written gives the same record again.
    auto again = JSONDecoder::decode<Tree>(*JSONEncoder::encode(tree).json);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*JSONEncoder::encode(*again.value).json, *JSONEncoder::encode(tree).json);
}

TEST(JSONEncoder, NumberWithoutJSONFormFailsTheWholeRecord) {
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        Tree tree;
        tree.leaves = std::vector<std::shared_ptr<Leaf>>{std::make_shared<Leaf>(Leaf{"x", bad})};
        const JSONEncoded encoded = JSONEncoder::encode(tree);
        EXPECT_FALSE(encoded.ok());
        EXPECT_NE(encoded.error.find("amount"), std::string::npos) << encoded.error;
    }
}

TEST(JSONEncoder, ObjectMemberTextsKeepDocumentOrder) {
    auto members =
        objectMemberTexts(R"({"z":"t","a":1500,"m":10.5,"b":true,"n":null,"o":{"k":1}})");
    ASSERT_TRUE(members);
    EXPECT_EQ(*members, (std::vector<std::pair<std::string, std::string>>{{"z", "t"},
                                                                          {"a", "1500"},
                                                                          {"m", "10.5"},
                                                                          {"b", "true"},
                                                                          {"n", "null"},
                                                                          {"o", "{\"k\":1}"}}));
    EXPECT_FALSE(objectMemberTexts("[]"));
    EXPECT_FALSE(objectMemberTexts("\"text\""));
    EXPECT_FALSE(objectMemberTexts("{"));
    EXPECT_EQ(objectMemberTexts("{}")->size(), 0u);
}

}  // namespace
