// Outside text as its reader reads it: what each form reads as, and from which bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextAsRead.h"

namespace kestrova::platform {
namespace {

struct Read {
    std::string text;                // the characters read, as UTF-8
    std::vector<std::string> bytes;  // the bytes of the text each was read from
};

Read read(const std::string& text) {
    Read out;
    for (const ReadCharacter& c : readAsAReaderDoes(text)) {
        appendUTF8(out.text, c.c);
        out.bytes.push_back(text.substr(c.begin, c.end - c.begin));
    }
    return out;
}

TEST(TextAsReadTest, EachFormReadsAsItsReaderReadsIt) {
    struct Case {
        std::string text;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"4&#x30;&#X31;&#0050;&#51&#x0034;5", "4012345"},  // references of every form
        {"&nbsp;&amp;&lt;&eacute;", "\u00a0&<\u00e9"},     // named
        // Markup reads as a break, and a text that holds it as written too, after what is shown
        // (a tag, open or cut, its attributes' values and a comment hide what they hold).
        {"<td>40</td><td>12</td>", "4012<td>40</td><td>12</td>"},
        {"a <!-- 4111 --> b", "a  ba <!-- 4111 --> b"},
        {"Refused <b pw: 4111 (05)", "Refused Refused <b pw: 4111 (05)"},
        {"x <input value=\"%34%31\"> y", "x  yx <input value=\"41\"> y"},
        {"%34%2530%252531", "401"},                                  // percent escapes of any depth
        {"\\u0034\\u00e9\\ud83d\\ude00\\n", "4\u00e9\U0001F600\n"},  // JSON escapes, a pair
        {"%26%2352%3B", "4"},  // a reference written in percent escapes
        {"&#37;34", "4"},      // a percent escape written in references
        {"\\u00c3\\u009f &#195;&#159; %C3%9F",
         "\u00df \u00df \u00df"},                        // UTF-8 escaped byte by byte
        {"amount < 100 & more", "amount < 100 & more"},  // what is no markup stays
        {"%zz \\q 100%", "%zz \\q 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text).text, c.read);
    }
}

TEST(TextAsReadTest, EachCharacterKeepsTheBytesItWasReadFrom) {
    const Read card = read("Card &#x34;&#0048;%31<b>2</b>");
    ASSERT_EQ(card.text, "Card 4012Card &#x34;&#0048;1<b>2</b>");
    EXPECT_EQ(std::vector<std::string>(card.bytes.begin(), card.bytes.begin() + 9),
              (std::vector<std::string>{"C", "a", "r", "d", " ", "&#x34;", "&#0048;", "%31", "2"}));
    const Read deep = read("x%252534y");
    ASSERT_EQ(deep.text, "x4y");
    EXPECT_EQ(deep.bytes[1], "%252534");
    // Markup stands between what is on either side of it.
    const std::vector<ReadCharacter> cells = readAsAReaderDoes("<td>4</td><td>0</td>");
    ASSERT_GE(cells.size(), 3u);
    EXPECT_TRUE(cells[1].apart);
    EXPECT_TRUE(cells[2].apart);  // (the text with its markup after them)
}

TEST(TextAsReadTest, ALookAlikeLetterReadsAsTheLetterItImitates) {
    const auto skeleton = [](char32_t c) {
        std::u32string out;
        appendSkeleton(out, c);
        return out;
    };
    EXPECT_EQ(skeleton(U'\u0430'), U"a");  // Cyrillic а
    EXPECT_EQ(skeleton(U'\u0435'), U"e");  // Cyrillic е
    EXPECT_EQ(skeleton(U'\u03bf'), U"o");  // Greek ο
    EXPECT_EQ(skeleton(U'l'), U"l");       // ASCII as it is
    EXPECT_EQ(skeleton(U'1'), U"1");
}

}  // namespace
}  // namespace kestrova::platform

namespace kestrova::platform {
namespace {

// Whether the reader reads the text otherwise than its characters as written.
bool readsOtherwise(const std::string& text) {
    const std::vector<ReadCharacter> read = readAsAReaderDoes(text), written = readAsWritten(text);
    return !std::equal(read.begin(), read.end(), written.begin(), written.end(),
                       [](const ReadCharacter& a, const ReadCharacter& b) {
                           return a.c == b.c && a.apart == b.apart;
                       });
}

TEST(TextAsReadTest, ThePreFilterLetsThroughEveryTextAReaderReadsOtherwise) {
    // A form for each character an escape, a reference, markup or a dump begins with: each is
    // read otherwise, and the pre-filter lets it through.
    for (const std::string text : {"%34%30%31%32",
                                   "%u0034",
                                   "\\u0034",
                                   "\\x34",
                                   "\\064",
                                   "\\U00000034",
                                   "\\u{34}",
                                   "\\n",
                                   "&#52;",
                                   "&amp;",
                                   "<b>4</b>",
                                   "U+0034",
                                   "\xc3\x83\xc2\xa9",
                                   "0x34303132",
                                   "0x34 0x30 0x31 0x32",
                                   "{0x34, 0x30, 0x31, 0x32}",
                                   "[0X34,0X30,0X31,0X32]",
                                   "34 30 31 32",
                                   "34:30:31:32",
                                   "34303132",
                                   "00340030",
                                   "343031323",
                                   "NDAxMg==",
                                   "SmFtdW5h",
                                   "SmFt dW5h",
                                   "_v8ANAAw",
                                   "\\0\\64\\0\\60"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(readsOtherwise(text));
        EXPECT_TRUE(mayReadOtherwise("Declined " + text + " (05)"));
    }
    // And every text made of those characters: what a reader reads otherwise, the pre-filter
    // lets through (a text it stops is read as written alone).
    static constexpr std::string_view alphabet[] = {
        "%", "\\", "&", "#", ";",        "<",        ">",        "/", "U", "+", "u", "x", "X", "0",
        "3", "4",  "6", "A", "F",        "a",        "e",        "J", "S", "m", "{", "}", "[", "]",
        ",", ":",  " ", "=", "\xc3\xa9", "\xc3\x83", "\xc2\xa9", "_", "-", "b", "N", "D"};
    std::mt19937 random(20261218);
    std::size_t otherwise = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 24;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % std::size(alphabet)];
        if (!readsOtherwise(text)) continue;
        ++otherwise;
        ASSERT_TRUE(mayReadOtherwise(text)) << text;
    }
    EXPECT_GT(otherwise, 1000u);  // the model reaches the readers
}

}  // namespace
}  // namespace kestrova::platform
