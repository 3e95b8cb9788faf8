// Attributed text read from HTML (which can fail), UTF-16 ranges, and the text system that says
// which character lies under a point.

#include <gtest/gtest.h>

#include "kestrova/platform/uikit/HTMLText.h"
#include "kestrova/platform/uikit/NSLayoutManager.h"
#include "kestrova/platform/uikit/UILabel.h"

using namespace kestrova::platform;

namespace {

// Reads the font in force at UTF-16 index i. The result is dereferenced without a check, so the
// caller must pass an index inside the text where a font attribute is set.
UIFont fontAt(const NSAttributedString& s, std::size_t i) {
    return *s.attribute<UIFont>(NSAttributedStringKey::font, i);
}

TEST(HTMLTextTest, ReadsTextAndItsStylingFromUTF16WithAByteOrderMark) {
    const std::string html =
        "<p>Get <b>10%</b> off on <span style=\"color:#ff0000\">bKash</span>&nbsp;now</p>";
    const Data data = dataUsingEncoding(html, NSStringEncoding::utf16);
    // The encoder puts a little-endian byte order mark in front, so the reader must take the order
    // from it and must not let the mark show up in the text.
    ASSERT_EQ(data.substr(0, 2), "\xFF\xFE");
    std::string error;
    auto text = attributedStringFromHTML(data, NSStringEncoding::utf16, &error);
    ASSERT_TRUE(text.has_value()) << error;
    // The non-breaking space stays U+00A0 instead of becoming a plain space, and the end of the
    // paragraph adds the newline.
    EXPECT_EQ(text->string(), "Get 10% off on bKash\u00A0now\n");
    // Text without styling of its own is set in the 12-point system font, and in black, as the
    // last check shows.
    EXPECT_EQ(fontAt(*text, 0), UIFont::systemFont(12));
    const NSRange bold = text->range("10%");
    EXPECT_TRUE(fontAt(*text, bold.location).isBold());
    // end() is one past the range. "10%" covers units 4 to 6, so this looks at the space at 7 and
    // shows that bold stops with the closing tag.
    EXPECT_FALSE(fontAt(*text, bold.end()).isBold());
    const NSRange red = text->range("bKash");
    EXPECT_EQ(text->attribute<UIColor>(NSAttributedStringKey::foregroundColor, red.location),
              UIColor::red());
    EXPECT_EQ(text->attribute<UIColor>(NSAttributedStringKey::foregroundColor, 0),
              UIColor::black());
}

TEST(HTMLTextTest, BlocksBreaksListsAndWhiteSpaceAsBrowsersLayThemOut) {
    struct Case {
        const char* html;
        const char* text;
    };
    // The final newline is part of the comparison: "end" after the list has none, while "x<br>y"
    // gets one. Runs of white space shrink to one space, list items get a bullet and a tab, and
    // the contents of script and style are dropped.
    const Case cases[] = {
        {"<p>  Upto\n   500  </p>", "Upto 500\n"},
        {"x<br>y", "x\ny\n"},  // loose text goes into a paragraph, as the platform ends it
        {"<ul><li>EMI</li><li>Cashback</li></ul>end", "\u2022\tEMI\n\u2022\tCashback\nend"},
        {"<div>one</div><div>two</div>", "one\ntwo\n"},
        {"<p>unclosed <b>bold", "unclosed bold\n"},
        {"<script>alert(1)</script><style>p{}</style>shown", "shown\n"},
        {"A&amp;B &lt;ok&gt;", "A&B <ok>\n"},
    };
    for (const auto& c : cases) {
        auto text = attributedStringFromHTML(c.html, NSStringEncoding::utf8);
        ASSERT_TRUE(text.has_value()) << c.html;
        EXPECT_EQ(text->string(), c.text) << c.html;
    }
    auto strong = attributedStringFromHTML(
        "<s>1500</s> <u>x</u> <font color=\"#00ff00\" size=\"5\">y</font>", NSStringEncoding::utf8);
    ASSERT_TRUE(strong.has_value());
    // Line styles are stored as 64-bit integers, so they have to be asked for with exactly that
    // type.
    EXPECT_EQ(strong->attribute<std::int64_t>(NSAttributedStringKey::strikethroughStyle, 0),
              NSUnderlineStyle::single);
    EXPECT_EQ(strong->attribute<std::int64_t>(NSAttributedStringKey::underlineStyle,
                                              strong->range("x").location),
              NSUnderlineStyle::single);
    // Size 5 on HTML's scale of 1 to 7 becomes 18 points.
    EXPECT_EQ(fontAt(*strong, strong->range("y").location).pointSize(), 18);
}

TEST(HTMLTextTest, ReadingFailsOnBytesThatAreNoTextAndOnEmptyData) {
    struct Case {
        const char* name;
        Data data;
        NSStringEncoding encoding;
    };
    // The UTF-16 rows pass an explicit length because their literals contain zero bytes, where a
    // plain C string would end. In the last row the literal is split so that the letter "a",
    // itself a hex digit, is not read as part of the escape before it.
    const Case cases[] = {
        {"empty", "", NSStringEncoding::utf16},
        {"only white space", "  \n ", NSStringEncoding::utf8},
        {"an odd number of UTF-16 bytes", std::string("\xFF\xFE<\0p", 5), NSStringEncoding::utf16},
        {"an unpaired surrogate",
         std::string("\xFF\xFE\x00\xD8"
                     "a\0",
                     6),
         NSStringEncoding::utf16},
    };
    for (const auto& c : cases) {
        // A fresh string for each row, so a message found afterwards must come from this call and
        // not from an earlier failure.
        std::string error;
        EXPECT_FALSE(attributedStringFromHTML(c.data, c.encoding, &error).has_value()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Ill-formed UTF-8 is still text: each bad sequence reads as U+FFFD.
    auto replaced = attributedStringFromHTML(Data("<b>a\xC3\x28"
                                                  "b\xFF</b>"),
                                             NSStringEncoding::utf8);
    ASSERT_TRUE(replaced.has_value());
    // C3 opens a two-byte sequence, but 28 cannot continue it. Only C3 is replaced, and 28 is kept
    // as the "(" it stands for. FF is not valid anywhere in UTF-8.
    EXPECT_EQ(replaced->string(), "a\uFFFD(b\uFFFD");
    // Big-endian without a mark reads too.
    auto be = attributedStringFromHTML(
        dataUsingEncoding("<b>ok</b>", NSStringEncoding::utf16BigEndian), NSStringEncoding::utf16);
    ASSERT_TRUE(be.has_value());
    // The caller says only utf16, so the reader has to settle the byte order. Read the wrong way
    // round, "<" would become U+3C00 and the tags would not be recognised.
    EXPECT_EQ(be->string(), "ok");
}

TEST(AttributedRangesTest, RangesCountUTF16UnitsInBanglaAndBeyondTheBasicPlane) {
    // "শর্তাবলী" is 8 UTF-16 units; the emoji 2.
    NSMutableAttributedString text(
        "\u09B6\u09B0\u09CD\u09A4\u09BE\u09AC\u09B2\u09C0 \U0001F600 Terms");
    const NSRange terms = text.range("Terms");
    // 8 units of Bangla, a space, 2 for the emoji and another space make 12, so "Terms" begins at
    // unit 12. Counting whole characters would give 11.
    EXPECT_EQ(terms, (NSRange{12, 5}));
    EXPECT_EQ(text.range("missing").location, NSRange::notFound);
    text.addAttribute(NSAttributedStringKey::strikethroughStyle, NSUnderlineStyle::thick, terms);
    EXPECT_EQ(text.attribute<std::int64_t>(NSAttributedStringKey::strikethroughStyle, 12),
              NSUnderlineStyle::thick);
    // Unit 11 is the space just before "Terms". The attribute must start exactly at the range and
    // not spill to its left.
    EXPECT_FALSE(
        text.attribute<std::int64_t>(NSAttributedStringKey::strikethroughStyle, 11).has_value());
    NSParagraphStyle style;
    style.lineSpacing = 10;
    style.alignment = NSTextAlignment::center;
    // Ranges are a location and a length, not a start and an end, so this one covers the whole
    // text.
    text.addAttribute(NSAttributedStringKey::paragraphStyle, style, {0, text.length()});
    EXPECT_EQ(
        text.attribute<NSParagraphStyle>(NSAttributedStringKey::paragraphStyle, 3)->lineSpacing,
        10);
}

// Run boundaries are what matters here: neighbouring pieces with equal attributes must become one
// run, and empty pieces must leave no trace. Equality, measuring and label layout all build on
// those runs.
TEST(AttributedRangesTest, AppendedPiecesMergeAtTheSeamAndMeasureInTheirOwnFonts) {
    const NSAttributes bold{{NSAttributedStringKey::font, UIFont::boldSystemFont(12)}};
    const NSAttributes plain{{NSAttributedStringKey::font, UIFont::systemFont(12)}};
    NSMutableAttributedString text;
    text.append(NSAttributedString("", plain));
    text.append(NSAttributedString("\U0001F600a", bold));
    text.append(NSAttributedString("", plain));  // nothing to cover: no run
    text.append(NSAttributedString("b", bold));   // the same attributes: one run with "a"
    text.append(NSAttributedString("\u09B6c", plain));
    text.append(NSAttributedString("d", bold));
    EXPECT_EQ(text.string(), "\U0001F600ab\u09B6cd");
    const auto runs = text.runs();
    ASSERT_EQ(runs.size(), 3u);
    // The emoji's 2 units plus "a" and "b" give a first run of 4, although it came from two
    // appends. The Bangla letter and "c" give {4, 2}, and "d" gives {6, 1}.
    EXPECT_EQ(runs[0].first, (NSRange{0, 4}));
    EXPECT_EQ(runs[1].first, (NSRange{4, 2}));
    EXPECT_EQ(runs[2].first, (NSRange{6, 1}));
    EXPECT_EQ(text.attributes(3), bold);
    EXPECT_EQ(text.attributes(4), plain);
    EXPECT_EQ(text.attributes(6), bold);
    // Text built piece by piece is the same value as text given its attributes afterwards.
    NSMutableAttributedString whole("\U0001F600ab\u09B6cd", bold);
    // Replaces the attributes of units 4 and 5 and so splits the single bold run into three. The
    // comparison holds only if both ways of building end in the same runs.
    whole.setAttributes(plain, {4, 2});
    EXPECT_EQ(text, whole);

    const auto measured = text.textRuns(UIFont::systemFont(20));
    ASSERT_EQ(measured.size(), 3u);
    EXPECT_EQ(measured[0].text, "\U0001F600ab");
    EXPECT_EQ(measured[1].text, "\u09B6c");
    EXPECT_EQ(measured[2].text, "d");
    // The font passed to textRuns is not bold, so the weight seen here can only come from the
    // run's own attribute.
    EXPECT_TRUE(measured[0].font.isBold());
    EXPECT_FALSE(measured[1].font.isBold());

    // A label of two lines shows the first two lines of a long text of many runs.
    NSMutableAttributedString many;
    // The fonts alternate so that neighbouring pieces cannot merge, which leaves 5000 separate
    // runs.
    for (int i = 0; i < 5000; ++i)
        many.append(NSAttributedString("5% off\n", i % 2 ? bold : plain));
    UILabel label(CGRect{0, 0, 200, 40});
    label.setNumberOfLines(2);
    label.setAttributedText(many);
    const auto lines = label.layoutLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "5% off");
    // Each piece is 7 units long with its newline, so the second line starts at 7. The newline
    // counts towards the location but is not part of the line's text.
    EXPECT_EQ(lines[1].location, 7u);
}

// Wires a text storage, a layout manager and a container together, the way code that looks for the
// character under a tap does. Text goes in through the storage, and questions about geometry go to
// the layout manager along with the container. The parts are linked by the addresses of these
// members, so use the object where it was built and do not copy or move it.
class TextSystem {
public:
    explicit TextSystem(const NSAttributedString& text, CGSize size)
        : storage(text), container(size) {
        // Both links are made in the constructor body, when all the members already exist. The
        // container's padding and line limit may still be set afterwards, before the first query.
        layoutManager.addTextContainer(&container);
        storage.addLayoutManager(&layoutManager);
    }
    NSTextStorage storage;
    NSLayoutManager layoutManager;
    NSTextContainer container;
};

TEST(LayoutManagerTest, FindsTheCharacterUnderAPointAsTheTapOnALinkedWordAsksIt) {
    // A label 200 × 40 centres "By checking Terms" (10-point font: 5 points a character, 12 high).
    TextSystem ts(NSAttributedString("By checking Terms",
                                     {{NSAttributedStringKey::font, UIFont::systemFont(10)}}),
                  {200, 40});
    // Without padding the text starts at x = 0, which keeps the arithmetic below simple. The next
    // test shows the effect of the default padding.
    ts.container.lineFragmentPadding = 0;
    ts.container.maximumNumberOfLines = 1;
    const CGRect used = ts.layoutManager.usedRect(ts.container);
    // 17 characters of 5 points each make 85.
    EXPECT_EQ(used, (CGRect{0, 0, 85, 12}));
    // The layout manager places text at the container's top left, while the label centres it.
    // These are the margins between the two: (200 - 85) / 2 = 57.5 across and (40 - 12) / 2 = 14
    // down.
    const CGFloat ox = (200 - used.width()) * 0.5 - used.minX(),
                  oy = (40 - used.height()) * 0.5 - used.minY();
    auto indexAt = [&](CGFloat x, CGFloat y) {
        // Turns a point in the label into one in the container by taking the margins off. For
        // example, x = 120 becomes 62.5, which falls in the character at index 12.
        return ts.layoutManager.characterIndex({x - ox, y - oy}, ts.container);
    };
    EXPECT_EQ(indexAt(120, 20), 12u);  // the "T" of "Terms"
    EXPECT_EQ(indexAt(100, 20), 8u);   // inside "checking"
    // Here x becomes -17.5. A point outside the text gives the nearest character, not an error, so
    // a caller that needs a real hit has to check the used rectangle itself.
    EXPECT_EQ(indexAt(40, 20), 0u);    // left of the text: its first character
}

TEST(LayoutManagerTest, IndexesAreUTF16AndLinesWrapInsideThePadding) {
    TextSystem emoji(
        NSAttributedString("a\U0001F600b", {{NSAttributedStringKey::font, UIFont::systemFont(10)}}),
        {0, 0});
    emoji.container.lineFragmentPadding = 0;
    // At 5 points a character, x = 12 lies in the third one, "b". Its index is 3 and not 2 because
    // the emoji before it takes two units.
    EXPECT_EQ(emoji.layoutManager.characterIndex({12, 5}, emoji.container), 3u);

    // 40 points to wrap in (50 less 5 of padding each side): the second word goes to line 2.
    TextSystem wrapped(NSAttributedString("aaaaaa bbbbbb",
                                          {{NSAttributedStringKey::font, UIFont::systemFont(10)}}),
                       {50, 100});
    // Each word is 30 points wide. Both words and the space need 65, more than the 40 available,
    // so the line breaks at the space.
    EXPECT_EQ(wrapped.layoutManager.lines(wrapped.container).size(), 2u);
    // y = 15 lies in the second line, which spans 12 to 24, and x = 7 is 2 points past the
    // padding. That is the first "b", after six letters and a space.
    EXPECT_EQ(wrapped.layoutManager.characterIndex({7, 15}, wrapped.container), 7u);
    // The rectangle starts after the left padding. Its width is 30, the six letters alone, so the
    // space at the break is not counted. Two lines of 12 make 24.
    EXPECT_EQ(wrapped.layoutManager.usedRect(wrapped.container), (CGRect{5, 0, 30, 24}));

    // Characters without a font are set in the 12-point system font.
    TextSystem plain(NSAttributedString("abc"), {0, 0});
    // Three characters of 6 points make 18. A container of size zero sets no limit, so the text
    // stays on a single line of 15, and the padding is not part of the width.
    EXPECT_EQ(plain.layoutManager.usedRect(plain.container).size, (CGSize{18, 15}));
}

TEST(LayoutManagerTest, ALabelsTextReadsBackInItsFontSoTheTextSystemMeasuresWhatItShows) {
    // The consent line: the label's font is set first, the attributed text (colour on the link
    // only) after it.
    auto label = std::make_shared<UILabel>(CGRect{10, 0, 300, 40});
    // The consent text carries no font of its own, so the font read back below must be the one the
    // label was given here.
    label->setFont(UIFont::systemFont(10));
    NSAttributedString consent("I agree to the Terms");
    const NSRange terms = consent.range("Terms");
    consent.addAttribute(NSAttributedStringKey::foregroundColor, UIColor::red(), terms);
    label->setAttributedText(consent);
    auto read = label->attributedText();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(fontAt(*read, 0), UIFont::systemFont(10));
    EXPECT_EQ(read->attribute<UIColor>(NSAttributedStringKey::foregroundColor, terms.location),
              UIColor::red());

    // Built from the text read back and not from consent. Without its font, the same text would be
    // measured at 12 points, 6 a character: 120 wide instead of 100.
    TextSystem ts(*read, label->bounds().size);
    ts.container.lineFragmentPadding = 0;
    // The line limit is taken from the label, so that the text system breaks lines under the same
    // limit as the label does.
    ts.container.maximumNumberOfLines = label->numberOfLines();
    const CGRect used = ts.layoutManager.usedRect(ts.container);
    EXPECT_EQ(used.width(), 100);  // 20 characters of 5 points
    const CGFloat ox = (300 - used.width()) * 0.5, oy = (40 - used.height()) * 0.5;
    // The middle of "Terms" as the label shows it, centred.
    const std::size_t i = ts.layoutManager.characterIndex({ox + 15 * 5 + 12, oy + 5}, ts.container);
    // Both indexes are unsigned. For an i below the location, the subtraction in the next check
    // would wrap to a huge number and fail as well.
    EXPECT_GE(i, terms.location);
    EXPECT_LT(i - terms.location, terms.length);
}

}  // namespace
