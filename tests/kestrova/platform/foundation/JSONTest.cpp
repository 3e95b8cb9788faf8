/*
 * Checks how JSON text is read into typed records and how a failed read is worded. The records
 * name their members in static `describe` functions, which `JSONDecoder::decode` uses to fill
 * them, while a member with a decode function of its own is handed a `JSONValue` view. A result
 * carries either a value or an error that tells where the reading stopped, by a path such as
 * `data.gw[3].name`. Many tests run a table of texts against the expected errors, and later ones
 * pin the bounds on storage, nesting and token length. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "kestrova/platform/foundation/JSON.h"

using kestrova::platform::JSONAny;
using kestrova::platform::JSONDecoder;
using kestrova::platform::JSONFields;
using kestrova::platform::JSONValue;

namespace {

// One member of every scalar kind.
struct Kinds {
    std::optional<std::string> text;
    std::optional<std::int64_t> whole;
    // An `int` has a narrower range than `whole`: 2147483648 is refused here and would be accepted
    // there.
    std::optional<int> small;
    std::optional<double> number;
    std::optional<bool> flag;
    static void describe(JSONFields<Kinds>& f) {
        f.optional("text", &Kinds::text);
        f.optional("whole", &Kinds::whole);
        f.optional("small", &Kinds::small);
        f.optional("number", &Kinds::number);
        f.optional("flag", &Kinds::flag);
    }
};

struct Entry {
    std::optional<std::string> name;
    std::optional<std::int64_t> order;
    bool selected = false;  // not on the wire: keeps its default
    static void describe(JSONFields<Entry>& f) {
        f.optional("name", &Entry::name);
        f.optional("order", &Entry::order);
    }
};

// Text or number, as a reply field that may come either way.
struct Amount {
    std::optional<double> number;
    std::optional<std::string> text;
    // Exactly one of the two members is set on success, which tells the caller how the value was
    // written. Any other kind, null included, falls through to the error. The message names no
    // field, because the decoder puts the path in front of it.
    static bool decode(const JSONValue& v, std::optional<Amount>& out, std::string& error) {
        if (v.isNumber()) {
            out = Amount{v.asDouble(), std::nullopt};
            return true;
        }
        if (v.isString()) {
            out = Amount{std::nullopt, v.asString()};
            return true;
        }
        error = "Wrong type for Amount";
        return false;
    }
};

// The same element type is held by value in one list and through shared pointers in the other, so
// both forms of a list are covered.
struct Inner {
    std::optional<std::vector<Entry>> gw;
    std::optional<std::vector<std::shared_ptr<Entry>>> shared;
    static void describe(JSONFields<Inner>& f) {
        f.optional("gw", &Inner::gw);
        f.optional("shared", &Inner::shared);
    }
};

// Only `reg_id` is required, so the texts in the tests carry it unless its absence is the point.
// The key in the table is what counts, not the member's name: `payable` is read from `PayableAmt`.
struct Reply {
    std::optional<std::string> status;
    std::optional<Inner> data;
    std::optional<std::vector<std::string>> names;
    std::optional<std::vector<JSONAny>> anything;
    std::optional<JSONAny> raw;
    std::optional<Amount> payable;
    std::string regId;
    static void describe(JSONFields<Reply>& f) {
        f.optional("status", &Reply::status);
        f.optional("data", &Reply::data);
        f.optional("names", &Reply::names);
        f.optional("anything", &Reply::anything);
        f.optional("raw", &Reply::raw);
        f.custom("PayableAmt", &Reply::payable, &Amount::decode);
        f.required("reg_id", &Reply::regId);
    }
};

// A nested record and a number that are both required. The default 0 of `count` cannot pass for a
// value that was read, because a missing `count` fails the decode.
struct Wrapper {
    Entry entry;
    std::int64_t count = 0;
    static void describe(JSONFields<Wrapper>& f) {
        f.required("entry", &Wrapper::entry);
        f.required("count", &Wrapper::count);
    }
};

// How strictly `error` is matched depends on the test: some look for it anywhere in the message,
// some at its start, and some want the whole message equal.
struct KindCase {
    const char* json;
    const char* error;  // nullptr: decodes
};

}  // namespace

TEST(JSONDecoderTest, EachKindTakesOnlyItsOwnJSONKind) {
    // Whether a number is whole depends on its value, not its spelling: `10.0` and `1e2` pass, and
    // `92233720368547758.07e2` is exactly 9223372036854775807, the largest value that fits.
    // `1e400` is beyond a double's range and counts as malformed text, whereas `1e-400` is a
    // readable number with a fraction.
    const KindCase cases[] = {
        {R"({"text":"abc"})", nullptr},
        {R"({"text":""})", nullptr},
        {R"({"text":100})", R"("text": expected text, found number)"},
        {R"({"text":true})", R"("text": expected text, found boolean)"},
        {R"({"text":{}})", R"("text": expected text, found object)"},
        {R"({"text":[]})", R"("text": expected text, found array)"},
        {R"({"whole":10})", nullptr},
        {R"({"whole":10.0})", nullptr},
        {R"({"whole":-3})", nullptr},
        {R"({"whole":1e2})", nullptr},
        {R"({"whole":10.5})", R"("whole": expected whole number, found number with a fraction)"},
        {R"({"whole":"10"})", R"("whole": expected whole number, found text)"},
        {R"({"whole":true})", R"("whole": expected whole number, found boolean)"},
        {R"({"whole":9223372036854775807})", nullptr},
        {R"({"whole":-9223372036854775808})", nullptr},
        {R"({"whole":9223372036854775808})",
         R"("whole": expected whole number, found number out of range)"},
        {R"({"whole":-9223372036854775809})",
         R"("whole": expected whole number, found number out of range)"},
        {R"({"whole":1e19})", R"("whole": expected whole number, found number out of range)"},
        // Judged by the literal's exact value, not by the double it rounds to.
        {R"({"whole":10.0000000000000000001})",
         R"("whole": expected whole number, found number with a fraction)"},
        {R"({"whole":1e-400})", R"("whole": expected whole number, found number with a fraction)"},
        {R"({"whole":-9223372036854775807.5})", R"("whole": expected whole number, found number)"},
        {R"({"whole":-9223372036854775809.0})",
         R"("whole": expected whole number, found number out of range)"},
        {R"({"whole":9.223372036854775808e18})",
         R"("whole": expected whole number, found number out of range)"},
        {R"({"whole":92233720368547758.07e2})", nullptr},
        {R"({"whole":-0.0e5})", nullptr},
        {R"({"whole":1e400})", "not valid JSON"},
        {R"({"small":2147483647})", nullptr},
        {R"({"small":2147483648})", R"("small": expected whole number, found number out of range)"},
        {R"({"number":10})", nullptr},
        {R"({"number":10.5})", nullptr},
        {R"({"number":"10.5"})", R"("number": expected number, found text)"},
        {R"({"flag":false})", nullptr},
        {R"({"flag":1})", R"("flag": expected boolean, found number)"},
        {R"({"flag":"true"})", R"("flag": expected boolean, found text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = JSONDecoder::decode<Kinds>(c.json);
        if (c.error) {
            EXPECT_FALSE(r.ok());
            // A search rather than an equality lets a case give just part of a message. For
            // `-9223372036854775807.5` the expected text stops at "found number", so either
            // ending, a fraction or out of range, would match.
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        } else {
            EXPECT_TRUE(r.ok()) << r.error;
        }
    }
}

TEST(JSONDecoderTest, ReadsValuesExactly) {
    // Keys are matched with their case, so `Text` does not overwrite `text`. Members that no table
    // names are passed over, whatever they hold.
    auto r = JSONDecoder::decode<Kinds>(
        R"({"text":"ক খ \"q\"","whole":10.0,"small":-7,"number":1e-3,"flag":true,"Text":"ignored","extra":[1,{}]})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(*r.value->text, "ক খ \"q\"");
    EXPECT_EQ(*r.value->whole, 10);
    EXPECT_EQ(*r.value->small, -7);
    EXPECT_DOUBLE_EQ(*r.value->number, 0.001);
    EXPECT_TRUE(*r.value->flag);

    // 18446744073709551615 is past the 64-bit signed range but fine for a `double` member, which
    // takes the nearest value it can hold.
    auto big = JSONDecoder::decode<Kinds>(
        R"({"whole":-9223372036854775808,"number":18446744073709551615})");
    ASSERT_TRUE(big.ok()) << big.error;
    EXPECT_EQ(*big.value->whole, std::numeric_limits<std::int64_t>::min());
    // Whole values written with a fraction or an exponent keep every digit.
    for (const auto& [json, whole] : std::vector<std::pair<std::string, std::int64_t>>{
             {R"({"whole":9007199254740993.0})", 9007199254740993},
             {R"({"whole":92233720368547758.07e2})", std::numeric_limits<std::int64_t>::max()},
             {R"({"whole":1.5e1})", 15},
             {R"({"whole":-0.0})", 0}}) {
        // 9007199254740993 is 2^53 + 1, which no double can hold. A decoder that went through one
        // would give 9007199254740992, so this case shows that the digits themselves are read.
        auto r = JSONDecoder::decode<Kinds>(json);
        ASSERT_TRUE(r.ok()) << json << r.error;
        EXPECT_EQ(*r.value->whole, whole) << json;
    }
    EXPECT_DOUBLE_EQ(*big.value->number, 18446744073709551615.0);
}

TEST(JSONDecoderTest, MissingAndNullGiveNoValueWhileRequiredFails) {
    auto empty = JSONDecoder::decode<Kinds>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.value->text || empty.value->whole || empty.value->small ||
                 empty.value->number || empty.value->flag);

    // For an optional member a null is the same as leaving the key out, not a value of the wrong
    // kind.
    auto nulls = JSONDecoder::decode<Kinds>(R"({"text":null,"whole":null,"flag":null})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls.value->text || nulls.value->whole || nulls.value->flag);

    // An empty text satisfies a required member, since only a missing key or a null counts as no
    // value. A key that differs in case counts as missing.
    const KindCase cases[] = {
        {R"({"reg_id":"r1"})", nullptr},
        {R"({"reg_id":""})", nullptr},
        {R"({})", R"("reg_id": required value is missing)"},
        {R"({"reg_id":null})", R"("reg_id": required value is null)"},
        {R"({"reg_id":7})", R"("reg_id": expected text, found number)"},
        {R"({"Reg_id":"r1"})", R"("reg_id": required value is missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = JSONDecoder::decode<Reply>(c.json);
        // Success is expected exactly when the case has no error, so one line checks both
        // directions.
        EXPECT_EQ(r.ok(), c.error == nullptr) << r.error;
        if (c.error) {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }

    // `entry` is present and may leave out its own `order`, which is optional, so the only failure
    // left is the missing `count`.
    auto wrapper = JSONDecoder::decode<Wrapper>(R"({"entry":{"name":"a"}})");
    EXPECT_FALSE(wrapper.ok());
    EXPECT_EQ(wrapper.error, R"("count": required value is missing)");
    // A required record fails on null just as a required text does, and the message names the
    // record itself, not a member inside it.
    auto nestedNull = JSONDecoder::decode<Wrapper>(R"({"entry":null,"count":1})");
    EXPECT_EQ(nestedNull.error, R"("entry": required value is null)");
}

TEST(JSONDecoderTest, NestedRecordsAndListsNameTheirPathOnFailure) {
    // A path joins members with dots and gives list positions from zero, so the fourth entry of
    // `gw` is `data.gw[3]`. A null is accepted for an optional member but not as an element of a
    // typed list, where it is a wrong kind.
    const KindCase cases[] = {
        {R"({"reg_id":"r","data":{"gw":[{},{},{},{"name":5}]}})",
         R"("data.gw[3].name": expected text, found number)"},
        {R"({"reg_id":"r","data":{"gw":[{"order":1.5}]}})",
         R"("data.gw[0].order": expected whole number, found number with a fraction)"},
        {R"({"reg_id":"r","data":{"gw":[null]}})", R"("data.gw[0]": expected object, found null)"},
        {R"({"reg_id":"r","data":{"gw":{}}})", R"("data.gw": expected array, found object)"},
        {R"({"reg_id":"r","data":{"gw":["x"]}})", R"("data.gw[0]": expected object, found text)"},
        {R"({"reg_id":"r","data":""})", R"("data": expected object, found text)"},
        {R"({"reg_id":"r","data":{"shared":[{"name":[]}]}})",
         R"("data.shared[0].name": expected text, found array)"},
        {R"({"reg_id":"r","names":["a",null]})", R"("names[1]": expected text, found null)"},
        {R"({"reg_id":"r","names":["a",2]})", R"("names[1]": expected text, found number)"},
        // The first failure ends the decode: "status" is read before "reg_id".
        {R"({"status":1})", R"("status": expected text, found number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = JSONDecoder::decode<Reply>(c.json);
        EXPECT_FALSE(r.ok());
        // A failed decode hands out no half-filled record, even when earlier members were read
        // without trouble.
        EXPECT_FALSE(r.value.has_value());
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(JSONDecoderTest, NestedValuesDecode) {
    // `Gw` holds a number and would fail if it were taken for `gw`. Since the case differs, it is
    // passed over like `unknown`. The second entry of `gw` is empty, to show that its members stay
    // without values.
    auto r = JSONDecoder::decode<Reply>(R"({
        "status":"SUCCESS","reg_id":"r9","unknown":{"deep":[1,2]},
        "data":{"gw":[{"name":"bKash","order":2.0},{}],"shared":[{"name":"x"}],"Gw":5},
        "names":[],
        "anything":[1,"a",null,{"k":[true]},[]],
        "raw":{"b":1,"a":[null]}
    })");
    ASSERT_TRUE(r.ok()) << r.error;
    const Reply& reply = *r.value;
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.regId, "r9");
    ASSERT_TRUE(reply.data && reply.data->gw);
    ASSERT_EQ(reply.data->gw->size(), 2u);
    EXPECT_EQ((*reply.data->gw)[0].name, "bKash");
    // The text says `2.0`, which is a whole value and so fits the integer member.
    EXPECT_EQ((*reply.data->gw)[0].order, 2);
    EXPECT_FALSE((*reply.data->gw)[1].name.has_value());
    EXPECT_FALSE((*reply.data->gw)[0].selected);
    ASSERT_TRUE(reply.data->shared);
    ASSERT_EQ(reply.data->shared->size(), 1u);
    // Each element of the shared list must own a record, as code that reads the list follows the
    // pointers.
    ASSERT_NE((*reply.data->shared)[0], nullptr);
    EXPECT_EQ((*reply.data->shared)[0]->name, "x");
    ASSERT_TRUE(reply.names);
    EXPECT_TRUE(reply.names->empty());  // an empty list is a value, not an absence
    ASSERT_TRUE(reply.anything);
    // Each element is kept as its own JSON text, so the string keeps its quotes. A null is a real
    // element here, because `JSONAny` takes any kind.
    std::vector<JSONAny> expected{{"1"}, {"\"a\""}, {"null"}, {R"({"k":[true]})"}, {"[]"}};
    EXPECT_EQ(*reply.anything, expected);
    // The members come back in key order, not in the order written: `b` before `a` in the text
    // gives `a` before `b`. Code that needs the original order cannot take it from here.
    EXPECT_EQ(reply.raw->json, R"({"a":[null],"b":1})");
    // The custom decoder is not called for a key that is missing, so the optional stays empty and
    // no error arises.
    EXPECT_FALSE(reply.payable.has_value());

    // A null given for the member itself means no value, even for `raw`, although a null inside
    // `anything` is kept as an element.
    auto nullList = JSONDecoder::decode<Reply>(R"({"reg_id":"r","names":null,"raw":null})");
    ASSERT_TRUE(nullList.ok());
    EXPECT_FALSE(nullList.value->names.has_value());
    EXPECT_FALSE(nullList.value->raw.has_value());
}

// A list is sized from its text before its elements are read, so a long list is one allocation
// rather than a trail of freed smaller ones. Texts with the list's delimiters inside strings and
// nested values must not change the count.
TEST(JSONDecoderTest, ListsTakeTheirStorageInOneAllocation) {
    // Both lists put commas, brackets and escaped quotes inside strings, and spaces or line breaks
    // around the separators. Counting commas alone would give far more than 50.
    std::string gw, names;
    for (int i = 0; i < 50; ++i) {
        if (i) gw += ",\n ";
        gw += R"({"name":"a,b]c}d\"e[f )" + std::to_string(i) +
              R"(","unknown":[{"x":[1,2,{"y":"],"}]},[]],"order":)" + std::to_string(i) + "}";
        if (i) names += " , ";
        names += R"("name \\\",[{ )" + std::to_string(i) + "\"";
    }
    auto r = JSONDecoder::decode<Reply>(R"({"reg_id":"r","data":{"gw":[ )" + gw +
                                        R"( ]},"names":[)" + names + "]}");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto& list = *r.value->data->gw;
    ASSERT_EQ(list.size(), 50u);
    // A capacity equal to the size shows the storage was reserved once. A list grown by doubling
    // would end at 64 for these 50 elements.
    EXPECT_EQ(list.capacity(), 50u);
    EXPECT_EQ(list[49].name, "a,b]c}d\"e[f 49");
    EXPECT_EQ(list[49].order, 49);
    ASSERT_EQ(r.value->names->size(), 50u);
    EXPECT_EQ(r.value->names->capacity(), 50u);
    // In the JSON three backslashes stand before the quote: the first two make one backslash and
    // the third escapes the quote. Code that looked only at the character before the quote could
    // misjudge where the string ends.
    EXPECT_EQ((*r.value->names)[7], "name \\\",[{ 7");

    // Empty lists take nothing.
    auto empty = JSONDecoder::decode<Reply>(R"({"reg_id":"r","names":[ ],"data":{"gw":[]}})");
    ASSERT_TRUE(empty.ok()) << empty.error;
    // A zero capacity means nothing was reserved, even though the lists are present and so have
    // values.
    EXPECT_EQ(empty.value->names->capacity(), 0u);
    EXPECT_EQ(empty.value->data->gw->capacity(), 0u);

    // Text that only looks like a long list still fails as malformed text.
    std::string unterminated = R"({"reg_id":"r","names":[)";
    for (int i = 0; i < 10000; ++i) unterminated += "\"a\",";
    // The three endings are a text that just stops, a stray character where an element should be,
    // and a string that is never closed. The count made beforehand must not hide or replace the
    // parser's own verdict.
    for (const std::string& text : {unterminated, unterminated + "@]}", unterminated + "\"a]}"}) {
        auto bad = JSONDecoder::decode<Reply>(text);
        EXPECT_FALSE(bad.ok());
        EXPECT_EQ(bad.error.rfind("not valid JSON", 0), 0u) << bad.error;
    }
}

// The first failure in the text ends the reading, and with it everything the decode would have
// read after it: malformed text after a wrong kind, a later field that fails too.
TEST(JSONDecoderTest, TheFirstFailureInTheTextIsTheOneReported) {
    // Order in the text decides, not order in the table. In the second case `status` comes first
    // in `describe`, yet `names[0]` is reported because it is met first. A missing required member
    // shows only once the object has ended, so it yields to any failure met on the way.
    const KindCase cases[] = {
        {R"({"reg_id":"r","status":1,"data":@@@)", R"("status": expected text, found number)"},
        {R"({"reg_id":"r","names":[1],"status":1})", R"("names[0]": expected text, found number)"},
        {R"({"names":["a",{},"b"]})", R"("names[1]": expected text, found object)"},
        {R"({"data":{"gw":[{},[],{}]},"reg_id":"r"})",
         R"("data.gw[1]": expected object, found array)"},
        {R"({"status":"s","names":["a")", "not valid JSON"},
        {R"({"status":"s"})", R"("reg_id": required value is missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = JSONDecoder::decode<Reply>(c.json);
        EXPECT_FALSE(r.ok());
        // `rfind` with position 0 matches only at the start, so the message must begin with the
        // expected text.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
}

// Whatever the text, a decode holds a few times its size at most: values nest at most 512 deep,
// and what the values take may not pass three times the text's size and 1 MiB (strings of one
// letter, empty records and values kept whole take far more than their text).
TEST(JSONDecoderTest, DepthAndWhatTheValuesTakeAreBounded) {
    // Puts `depth` arrays inside one another under the given key. With the object around them the
    // nesting is `depth` + 1, so 511 is the last depth that passes.
    auto nested = [](const char* key, int depth) {
        return std::string(R"({"reg_id":"r",")") + key + "\":" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // The document's own object is the first of the 512. A value kept whole or passed over is
    // named by its field.
    const struct {
        // The path depends on who reads the value. For `anything` the outermost array is the list
        // itself, so its first element is what goes too deep. A key in no table has no field to
        // name, so the top level is given.
        const char* key;
        const char* path;
    } deep[] = {{"raw", "\"raw\""}, {"anything", "\"anything[0]\""}, {"unknown", "top level"}};
    for (const auto& c : deep) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(JSONDecoder::decode<Reply>(nested(c.key, 511)).ok());
        // 512 is one past the limit. Two million levels would exhaust the stack of a reader that
        // recursed to the bottom before checking.
        for (int depth : {512, 2000000}) {
            auto r = JSONDecoder::decode<Reply>(nested(c.key, depth));
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, std::string(c.path) + ": values nested more than 512 deep");
        }
    }

    // The head opens the object and the list, and the closing `]}` ends both. A head that contains
    // `data` has opened one more object, so it gets one more brace.
    auto list = [](const std::string& head, const char* element, int count) {
        std::string text = head;
        for (int i = 0; i < count; ++i) text += i ? std::string(",") + element : element;
        return text + "]}" + (head.find("data") != std::string::npos ? "}" : "");
    };
    const struct {
        std::string text;
        const char* path;  // of the element that no longer fits
    } tooLarge[] = {
        {list(R"({"reg_id":"r","data":{"gw":[)", "{}", 100000), "\"data.gw["},
        {list(R"({"reg_id":"r","names":[)", "\"a\"", 100000), "\"names["},
        {list(R"({"reg_id":"r","anything":[)", "[]", 100000), "\"anything["},
        {list(R"({"reg_id":"r","raw":[)", "[]", 100000), "\"raw\""},
    };
    // 100000 elements of `{}` with their commas make about 300 kB of text. Three times that plus 1
    // MiB is just under 2 MB, or fewer than 20 bytes per element, and an `Entry` takes more than
    // that. With 5000 elements the fixed 1 MiB alone leaves over 200 bytes each.
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.path);
        auto r = JSONDecoder::decode<Reply>(c.text);
        EXPECT_FALSE(r.ok());
        // The expected path stops at the bracket because the index at which the allowance runs out
        // depends on the sizes of the types.
        EXPECT_EQ(r.error.rfind(c.path, 0), 0u) << r.error;
        EXPECT_TRUE(r.error.ends_with(": values too large for a text of this size")) << r.error;
    }

    // The same lists, and a long text, within the bounds.
    EXPECT_TRUE(
        JSONDecoder::decode<Reply>(list(R"({"reg_id":"r","data":{"gw":[)", "{}", 5000)).ok());
    EXPECT_TRUE(JSONDecoder::decode<Reply>(list(R"({"reg_id":"r","names":[)", "\"a\"", 5000)).ok());
    // A single text of 4 MiB takes about as much as it occupies in the JSON, so it stays within
    // the allowance, which grows with the text.
    auto text = JSONDecoder::decode<Reply>(R"({"reg_id":"r","status":")" +
                                           std::string(1 << 22, 'a') + "\"}");
    ASSERT_TRUE(text.ok()) << text.error;
    EXPECT_EQ(text.value->status->size(), 1u << 22);
}

// Texts and numbers far longer than a reply writes are judged before the parser reads them (its
// refusal of a long token copies it several times over): a long text is taken or refused exactly
// as a short one, wherever its fault lies, and a number of 64 KiB is refused.
TEST(JSONDecoderTest, LongTokensAreTakenOrRefusedAsShortOnes) {
    // At 70 KiB the padding makes every text in the table a long token. It is plain letters, so
    // any refusal must come from the short part next to it.
    const std::string pad(70 * 1024, 'a');
    const struct {
        const char* what;
        std::string inside;  // between the quotes
        std::optional<std::string> decoded;
    } texts[] = {
        {"escapes", "\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u0000",
         "\"\\/\b\f\n\r\t\xc3\xa9" + std::string(1, '\0')},
        {"a surrogate pair", "\\uD83D\\uDE00", "\xf0\x9f\x98\x80"},
        {"UTF-8 of two, three and four bytes",
         "\xc3\xa9\xe0\xa4\x85\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xc3\xa9\xe0\xa4\x85\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"a backslash before the closing quote", "\\\\", "\\"},
        {"a lone high surrogate", "\\uD83D", std::nullopt},
        {"a lone low surrogate", "\\uDE00", std::nullopt},
        {"a high surrogate and no low one", "\\uD83D\\u0041", std::nullopt},
        {"a short unicode escape", "\\u12G4", std::nullopt},
        {"an unknown escape", "\\x", std::nullopt},
        {"a control character", "\t", std::nullopt},
        {"an overlong form", "\xc0\xaf", std::nullopt},
        {"an encoded surrogate", "\xed\xa0\x80", std::nullopt},
        {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
        {"a cut sequence", "\xe0\xa4", std::nullopt},
    };
    for (const auto& c : texts) {
        // The place of the padding changes what follows the tested part. With the padding first, a
        // closing backslash pair or a cut UTF-8 sequence stands right before the quote. With it
        // last, a letter follows instead.
        for (const bool padFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (padFirst ? ", at the end" : ", at the start"));
            const std::string inside = padFirst ? pad + c.inside : c.inside + pad;
            auto r = JSONDecoder::decode<Reply>(R"({"reg_id":"r","status":")" + inside + "\"}");
            // One comparison covers both outcomes, and it stops the test on a mismatch so that the
            // value is not read from a failed result.
            ASSERT_EQ(r.ok(), c.decoded.has_value()) << r.error;
            if (c.decoded) {
                EXPECT_EQ(*r.value->status, padFirst ? pad + *c.decoded : *c.decoded + pad);
            } else {
                EXPECT_EQ(r.error.rfind("not valid JSON", 0), 0u) << r.error;
            }
        }
    }

    // An earlier failure is still the one reported; a long text after a whole value still fails.
    auto kind = JSONDecoder::decode<Reply>(R"({"reg_id":"r","status":1,"x":")" + pad);
    EXPECT_EQ(kind.error.rfind(R"("status": expected text, found number)", 0), 0u) << kind.error;
    // The object before the long text is complete and would decode on its own. Whatever follows it
    // makes the whole text invalid.
    auto after = JSONDecoder::decode<Reply>(R"({"reg_id":"r"} ")" + pad);
    EXPECT_EQ(after.error.rfind("not valid JSON", 0), 0u) << after.error;

    // This is one digit more than 64 KiB, in a field that no table names. Passing over an unknown
    // value does not excuse it from being checked. The 4000 zeros below show that a number may
    // still be far longer than usual.
    const std::string digits(64 * 1024 + 1, '1');
    EXPECT_FALSE(JSONDecoder::decode<Reply>(R"({"reg_id":"r","x":)" + digits + "}").ok());
    EXPECT_TRUE(
        JSONDecoder::decode<Reply>(R"({"reg_id":"r","x":1.)" + std::string(4000, '0') + "}").ok());
}

TEST(JSONDecoderTest, CustomDecoderSeesEveryPresentValue) {
    auto number = JSONDecoder::decode<Reply>(R"({"reg_id":"r","PayableAmt":12})");
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(number.value->payable->number, 12.0);
    auto text = JSONDecoder::decode<Reply>(R"({"reg_id":"r","PayableAmt":"12.50"})");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value->payable->text, "12.50");
    // Unlike an ordinary optional member, a custom one is also called for a null and decides for
    // itself. `Amount` refuses it, so a null here fails the whole reply.
    for (const char* bad :
         {R"({"reg_id":"r","PayableAmt":null})", R"({"reg_id":"r","PayableAmt":true})"}) {
        auto r = JSONDecoder::decode<Reply>(bad);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, R"("PayableAmt": Wrong type for Amount)");
    }
}

TEST(JSONDecoderTest, AnythingButAnObjectAtTheTopFails) {
    // Data of no length has its own message, while blank text counts as malformed. `Kinds` has no
    // member `a`, so the cases with that key show that values nobody asked for must still be valid
    // JSON. Comments, single quotes and trailing commas are refused too.
    const KindCase cases[] = {
        {"[]", "top level: expected object, found array"},
        {"[{}]", "top level: expected object, found array"},
        {R"("text")", "top level: expected object, found text"},
        {"12", "top level: expected object, found number"},
        {"true", "top level: expected object, found boolean"},
        {"null", "top level: expected object, found null"},
        {"", "no JSON: the data is empty"},
        {"   ", "not valid JSON"},
        {"{", "not valid JSON"},
        {R"({"a":1,})", "not valid JSON"},
        {"{'a':1}", "not valid JSON"},
        {R"({"a":1} x)", "not valid JSON"},
        {R"({"a":1}{})", "not valid JSON"},
        {"// note\n{}", "not valid JSON"},
        {R"({"a":NaN})", "not valid JSON"},
        {R"({"a":01})", "not valid JSON"},
        {"{\"a\":\"\xff\"}", "not valid JSON"},
        {"<html>500 Internal Server Error</html>", "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = JSONDecoder::decode<Kinds>(c.json);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
}

TEST(JSONDecoderTest, MessagesNeverQuoteReplyValues) {
    // The same digits are placed where different failures meet them: a wrong kind, a fraction, a
    // string never closed, a malformed number and an array at the top. Error messages may end up
    // in logs, so none may repeat what the reply held.
    const char* secrets[] = {
        R"({"text":4111111111111111})",    R"({"whole":"4111111111111111"})",
        R"({"whole":4111111111111111.5})", R"({"text":"ok","flag":"4111111111111111"})",
        R"({"text":"4111111111111111)",    R"({"text":4111111111111111x})",
        R"(["4111111111111111"])",
    };
    for (const char* json : secrets) {
        SCOPED_TRACE(json);
        auto r = JSONDecoder::decode<Kinds>(json);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.empty());
        // Four digits are enough to search for, so a message that quoted only the beginning of the
        // value would be caught as well.
        EXPECT_EQ(r.error.find("4111"), std::string::npos) << r.error;
    }
}

TEST(JSONDecoderTest, JSONValueViewForCustomDecoders) {
    // Records in one text what the view says about a value, so that each expectation below can
    // check several of its methods at once.
    struct Probe {
        std::optional<std::string> seen;
        static bool decode(const JSONValue& v, std::optional<Probe>& out, std::string&) {
            std::string s = v.path() + ":" + v.kindName();
            s += v.isInteger() ? ":int" : "";
            // `member` is asked on every value, including arrays and numbers, and simply finds
            // nothing there. The member it does find carries a path of its own, such as `a.n`.
            if (auto m = v.member("n")) s += ":n=" + std::to_string(m->asInt64()) + "@" + m->path();
            // `element` counts from zero, so 1 is the second element. The only array in the text
            // below has two.
            if (v.isArray()) s += ":count=" + std::to_string(v.count()) + ":" + v.element(1).path();
            out = Probe{s};
            return true;
        }
    };
    struct Holder {
        std::optional<Probe> a, b, c, d;
        static void describe(JSONFields<Holder>& f) {
            f.custom("a", &Holder::a, &Probe::decode);
            f.custom("b", &Holder::b, &Probe::decode);
            f.custom("c", &Holder::c, &Probe::decode);
            f.custom("d", &Holder::d, &Probe::decode);
        }
    };
    // `3.0` and `10.0` count as integers by value and `10.5` does not, the same rule as for
    // integer members. Paths appear here without the quotes that the error messages put around
    // them.
    auto r = JSONDecoder::decode<Holder>(R"({"a":{"n":3.0},"b":[0,1],"c":10.0,"d":10.5})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value->a->seen, "a:object:n=3@a.n");
    EXPECT_EQ(r.value->b->seen, "b:array:count=2:b[1]");
    EXPECT_EQ(r.value->c->seen, "c:number:int");
    EXPECT_EQ(r.value->d->seen, "d:number");
}
