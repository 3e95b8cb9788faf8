// Logos as services ship them, written by libpng, libjpeg and giflib at their usual settings, 200
// to 1024 pixels a side: each decodes within a tenth of a second of processor time and is held at
// the size of its slot, never at its own, with the colours it shows there.
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "support/ImageEncoders.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"

namespace logo_decode_test {
namespace {

using namespace kestrova::platform;
using test_support::encodedLogoGIF;
using test_support::encodedLogoJPEG;
using test_support::encodedLogoPNG;
using test_support::LogoPNG;

// The largest slot an image from the network fills, at the screen's scale of 2: a third of the
// 375-point screen, square.
const CGSize kSlot{250, 250};

using Colour = std::array<std::uint8_t, 4>;

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The pixel the image holds where its own pixel (x, y) falls.
Colour heldAt(const UIImage& image, double x, double y) {
    const auto column = static_cast<std::size_t>(x * image.pixelSize().width / image.size().width);
    const auto row = static_cast<std::size_t>(y * image.pixelSize().height / image.size().height);
    const std::size_t at = 4 * (row * static_cast<std::size_t>(image.pixelSize().width) + column);
    const auto& p = image.pixels();
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

testing::AssertionResult near(const Colour& actual, const Colour& expected, int tolerance) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance)
            return testing::AssertionFailure()
                   << "rgba(" << +actual[0] << ", " << +actual[1] << ", " << +actual[2] << ", "
                   << +actual[3] << "), expected rgba(" << +expected[0] << ", " << +expected[1]
                   << ", " << +expected[2] << ", " << +expected[3] << ") within " << tolerance;
    }
    return testing::AssertionSuccess();
}

struct Logo {
    std::string what;
    std::string bytes;
    int width;
    int height;
    bool opaque;  // a JPEG: the logo on white
    int tolerance;
    bool photo = false;  // a photograph-like picture in place of the logo
};

std::vector<Logo> logos() {
    std::vector<Logo> list;
    const auto png = [&](int w, int h, LogoPNG kind, bool interlaced, const std::string& what) {
        list.push_back({what, encodedLogoPNG(w, h, kind, interlaced), w, h, false, 0});
    };
    const auto jpeg = [&](int w, int h, bool progressive, const std::string& what) {
        list.push_back({what, encodedLogoJPEG(w, h, progressive), w, h, true, 10});
    };
    const auto gif = [&](int w, int h, bool interlaced, const std::string& what) {
        list.push_back({what, encodedLogoGIF(w, h, 3, interlaced), w, h, false, 0});
    };
    for (const int side : {200, 400, 512, 1024}) {
        const std::string size = std::to_string(side) + " x " + std::to_string(side);
        png(side, side, LogoPNG::rgba, false, "PNG with alpha " + size);
        png(side, side, LogoPNG::palette, false, "palette PNG " + size);
        jpeg(side, side, false, "baseline JPEG " + size);
        jpeg(side, side, true, "progressive JPEG " + size);
        gif(side, side, false, "animated GIF " + size);
    }
    png(600, 200, LogoPNG::rgba, false, "PNG with alpha 600 x 200");
    png(512, 512, LogoPNG::rgba, true, "interlaced PNG with alpha 512 x 512");
    png(1024, 1024, LogoPNG::palette, true, "interlaced palette PNG 1024 x 1024");
    jpeg(600, 200, true, "progressive JPEG 600 x 200");
    gif(600, 200, true, "interlaced animated GIF 600 x 200");
    // Photograph-like pictures of a few hundred kilobytes (84 KB for the PNG of 200 x 200).
    for (const int side : {200, 400})
        list.push_back(
            {"photograph-like PNG " + std::to_string(side) + " x " + std::to_string(side),
             encodedLogoPNG(side, side, LogoPNG::photo), side, side, true, 0, true});
    for (const bool progressive : {false, true})
        list.push_back({std::string("photograph-like ") +
                            (progressive ? "progressive" : "baseline") + " JPEG 1024 x 1024",
                        encodedLogoJPEG(1024, 1024, progressive, true), 1024, 1024, true, 0, true});
    return list;
}

// Once refused: PNGs of 400 x 400, 512 x 512 and 1024 x 1024 and 600 x 200 with alpha, a
// photograph-like PNG of 200 x 200 (84 KB), every logo past 512 pixels a side, 131,072 pixels or
// 64 KiB.
// Each decodes within 0.02 s of processor time on a busy machine (the bound is ten times that), is
// held at the slot's size (its own when smaller), and shows the logo's colours there: the disc, the
// bar, and transparency (white in a JPEG) around them; an animation its first frame.
TEST(LogoDecodeTest, LogosServicesShipDecodeQuicklyAndAreHeldAtTheSlotsSize) {
    for (const Logo& logo : logos()) {
        SCOPED_TRACE(logo.what + " (" + std::to_string(logo.bytes.size()) + " bytes)");
        ASSERT_LE(logo.bytes.size(), maximumImageFileBytes);
        const double started = threadProcessorSeconds();
        const auto image = UIImage::fromData(logo.bytes, kSlot);
        const double took = threadProcessorSeconds() - started;
        ASSERT_TRUE(image);
        EXPECT_LE(took, test_support::farAbove(0.02));
        EXPECT_EQ(image->size(),
                  (CGSize{static_cast<CGFloat>(logo.width), static_cast<CGFloat>(logo.height)}));
        const ImageBox held = fittedPixelSize(static_cast<std::uint32_t>(logo.width),
                                              static_cast<std::uint32_t>(logo.height), {250, 250});
        EXPECT_EQ(image->pixelSize(),
                  (CGSize{static_cast<CGFloat>(held.width), static_cast<CGFloat>(held.height)}));
        EXPECT_LE(held.width, 250u);
        EXPECT_LE(held.height, 250u);
        EXPECT_EQ(image->pixels().size(), std::size_t{held.width} * held.height * 4);

        if (logo.photo) {
            EXPECT_EQ(heldAt(*image, logo.width / 2.0, logo.height / 2.0)[3], 255);
            continue;
        }
        const double side = std::min(logo.width, logo.height);
        const double middle = logo.width / 2.0;
        EXPECT_TRUE(near(heldAt(*image, middle, 0.42 * logo.height + 0.2 * side),
                         test_support::kLogoDisc, logo.tolerance))
            << "the disc";
        EXPECT_TRUE(near(heldAt(*image, middle, 0.85 * logo.height), test_support::kLogoBar,
                         logo.tolerance))
            << "the bar";
        const Colour around = logo.opaque ? Colour{255, 255, 255, 255} : Colour{0, 0, 0, 0};
        EXPECT_TRUE(near(heldAt(*image, 1, 1), around, logo.tolerance)) << "around the logo";
    }
}

// A photograph-like logo of 200 x 200 takes 84 KB (once past the 64 KiB file cap), one of 400 x 400
// 334 KB: each decodes whole, as large as the slot.
TEST(LogoDecodeTest, APhotographLikeLogoOfAFewHundredKilobytesDecodesWhole) {
    for (const int side : {200, 250}) {
        const std::string photo = encodedLogoPNG(side, side, LogoPNG::photo);
        EXPECT_GT(photo.size(), 64u << 10);
        const auto image = UIImage::fromData(photo, kSlot);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelSize(),
                  (CGSize{static_cast<CGFloat>(side), static_cast<CGFloat>(side)}));
    }
    const std::string large = encodedLogoPNG(400, 400, LogoPNG::photo);
    EXPECT_GT(large.size(), 300'000u);
    EXPECT_TRUE(UIImage::fromData(large, kSlot));
}

// The held pixel is the average of the pixels that fall in it, weighted by their opacity: a
// transparent neighbour lends no colour to an edge (an average by colour alone darkens a red edge
// towards the transparent black beside it). Rows that come in any order (interlaced) make the same
// pixels as rows in order.
TEST(LogoDecodeTest, AReducedImageAveragesItsPixelsByTheirOpacity) {
    // 8 x 2 RGBA: the left half opaque red, the right half transparent black, each row behind
    // the filter byte "none".
    test_support::Bytes rows;
    for (int y = 0; y < 2; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < 8; ++x)
            rows +=
                x < 4 ? test_support::Bytes("\xFF\x00\x00\xFF", 4) : test_support::Bytes(4, '\0');
    }
    const std::string png = test_support::pngOfRows(8, 2, 8, 6, rows);
    const auto halves = UIImage::fromData(png, CGSize{2, 2});
    ASSERT_TRUE(halves);
    ASSERT_EQ(halves->pixelSize(), (CGSize{2, 1}));
    EXPECT_TRUE(near(heldAt(*halves, 0, 0), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(heldAt(*halves, 7, 0), {0, 0, 0, 0}, 0));
    const auto edge = UIImage::fromData(png, CGSize{1, 1});
    ASSERT_TRUE(edge);
    ASSERT_EQ(edge->pixelSize(), (CGSize{1, 1}));
    EXPECT_TRUE(near(heldAt(*edge, 0, 0), {255, 0, 0, 128}, 0)) << "red, half opaque";

    struct Pair {
        const char* what;
        std::string inOrder;
        std::string interlaced;
    };
    const std::vector<Pair> pairs = {
        {"PNG with alpha", encodedLogoPNG(1000, 600, LogoPNG::rgba),
         encodedLogoPNG(1000, 600, LogoPNG::rgba, true)},
        {"animated GIF", encodedLogoGIF(700, 300, 2), encodedLogoGIF(700, 300, 2, true)},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        const auto a = UIImage::fromData(p.inOrder, kSlot);
        const auto b = UIImage::fromData(p.interlaced, kSlot);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->pixelSize(), b->pixelSize());
        EXPECT_TRUE(a->pixels() == b->pixels());
    }
}

// A logo held at its slot's size holds a slot's pixels: a 1024 x 1024 logo 250 x 250 (244 KB),
// not its own 4 MiB; the decode itself holds a few rows of it beside them.
TEST(LogoDecodeTest, ALogoIsNeverHeldAtItsOwnSize) {
    for (const std::string& bytes :
         {encodedLogoPNG(1024, 1024, LogoPNG::rgba), encodedLogoGIF(1024, 1024, 2),
          encodedLogoJPEG(1024, 1024, false)}) {
        const auto image = UIImage::fromData(bytes, kSlot);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels().size(), 250u * 250 * 4);
        EXPECT_LT(lastImageDecodePeakBytesForTesting(), 1024u * 1024 * 4 / 4)
            << "a decode of a quarter of the image's own size or more";
        EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
    }
}

}  // namespace
}  // namespace logo_decode_test
