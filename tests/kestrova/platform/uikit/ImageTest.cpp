#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/ImageHeader.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "support/ImageEncoders.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"

using namespace kestrova::platform;
using test_support::gifDeclaring;
using test_support::gifOfLongCodes;
using test_support::jpegDeclaring;
using test_support::pngDeclaring;
using test_support::progressiveJPEG;
using test_support::zeroPNG;
using test_support::zerosStream;

namespace {

Data png(int width, int height) {
    return test_support::encodedPNG(width, height);
}

Data jpeg(int width, int height) {
    return test_support::encodedJPEG(width, height);
}

// The largest slot an image from the network fills, at the screen's scale of 2: a third of the
// 375-point screen, square.
const CGSize kSlot{250, 250};

const Data kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// Refused before the decoder runs (it takes no memory), at once.
void expectRefusedWithoutDecoding(const char* what, const Data& bytes) {
    SCOPED_TRACE(what);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(UIImage::fromData(bytes), nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(lastImageDecodePeakBytesForTesting(), 0u) << "the decoder ran";
    EXPECT_LT(took.count(), test_support::farAbove(0.01));
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UIImage::resourceFolders();
        // A folder of its own per test: named images are kept for the process's lifetime.
        static int tests = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("uikit-images-" + std::to_string(::getpid()) + "-" + std::to_string(++tests));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        UIImage::setResourceFolders(saved_);
        reserveImageDecodeBytesForTesting(0);
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& name, const Data& data) {
        std::ofstream(dir_ / name, std::ios::binary) << data;
    }
    std::filesystem::path dir_;
    std::vector<std::string> saved_;
};

}  // namespace

TEST_F(ImageTest, FromDataDecodesPngJpegAndGifOnly) {
    struct Case {
        const char* what;
        Data bytes;
        bool image;
        CGSize size;
        const char* format;
    };
    const Data goodPng = png(4, 3);
    const Data goodJpeg = jpeg(64, 48);
    const std::vector<Case> cases = {
        {"png", goodPng, true, {4, 3}, "png"},
        {"jpeg", jpeg(8, 2), true, {8, 2}, "jpeg"},
        {"gif", kGif, true, {1, 1}, "gif"},
        {"an HTML error page",
         "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
         false,
         {},
         ""},
        {"empty data", "", false, {}, ""},
        {"a truncated png", goodPng.substr(0, goodPng.size() / 2), false, {}, ""},
        {"a png without its end", goodPng.substr(0, goodPng.size() - 12), false, {}, ""},
        {"a truncated jpeg", goodJpeg.substr(0, goodJpeg.size() / 2), false, {}, ""},
        {"a jpeg without its end", goodJpeg.substr(0, goodJpeg.size() - 2), false, {}, ""},
        {"a png signature alone", Data("\x89PNG\r\n\x1a\n", 8), false, {}, ""},
        {"a bitmap (not asked for)", Data("BM") + Data(60, '\0'), false, {}, ""},
        {"an SVG logo (not decoded)",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><circle cx=\"32\" "
         "cy=\"32\" r=\"20\" fill=\"#e2136e\"/></svg>",
         false,
         {},
         ""},
        {"a WebP logo (not decoded)",
         Data("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20) + Data(24, '\x10'),
         false,
         {},
         ""},
    };
    for (const auto& c : cases) {
        auto image = UIImage::fromData(c.bytes);
        ASSERT_EQ(image != nullptr, c.image) << c.what;
        if (image) {
            EXPECT_EQ(image->size(), c.size) << c.what;
            EXPECT_EQ(image->format(), c.format) << c.what;
            EXPECT_EQ(image->name(), "");
        }
    }
}

TEST_F(ImageTest, NamedImagesComeFromTheResourceFoldersAndKeepTheirName) {
    write("close.png", png(25, 25));
    write("logo@2x.png", png(100, 50));
    write("broken.png", "not an image");
    UIImage::setResourceFolders({"/nonexistent-folder", dir_.string()});

    auto close = UIImage::named("close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->name(), "close");
    EXPECT_EQ(close->size(), (CGSize{25, 25}));
    auto logo = UIImage::named("logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->scale(), 2);
    EXPECT_EQ(logo->size(), (CGSize{50, 25})) << "points, not pixels";
    EXPECT_TRUE(UIImage::named("close.png"));
    EXPECT_EQ(UIImage::named("missing"), nullptr);
    EXPECT_EQ(UIImage::named(""), nullptr);
    EXPECT_EQ(UIImage::named("broken"), nullptr) << "a file that does not decode counts as missing";
    EXPECT_TRUE(UIImage::named("close", dir_.string()));
    EXPECT_EQ(UIImage::named("close", "/nonexistent-folder"), nullptr);

    UIImageView view(close);
    EXPECT_EQ(view.frame(), (CGRect{0, 0, 25, 25}));
    EXPECT_FALSE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.inspectableDetails(), "image=\"close\"");
    view.setImage(UIImage::named("missing"));
    EXPECT_EQ(view.image(), nullptr);
    EXPECT_EQ(view.intrinsicContentSize(),
              (CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}));
}

// The screens ask for the same resource images every time they are built: each is read and
// decoded once, and later asks are answered without the disk.
TEST_F(ImageTest, NamedImagesAreReadOnce) {
    write("badge.png", png(10, 10));
    write("badge@2x.png", png(40, 40));
    UIImage::setResourceFolders({dir_.string()});

    auto first = UIImage::named("badge");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (CGSize{10, 10}));
    std::filesystem::remove(dir_ / "badge.png");
    EXPECT_EQ(UIImage::named("badge"), first) << "read again from the disk";
    EXPECT_EQ(UIImage::named("badge", dir_.string()), first);

    // A name that was not found is looked up again.
    EXPECT_EQ(UIImage::named("later"), nullptr);
    write("later.png", png(5, 5));
    auto later = UIImage::named("later");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), (CGSize{5, 5}));
}

// Images from outside are bounded before they are decoded, by caps fitted to the logos services
// ship: 2048 pixels a side, 1,048,576 in all, a PNG's rows as stored 4 MiB and 512 KiB of file (a
// 995 KB PNG of 16000 × 16000 pixels once took 2 GB). An image at the caps decodes; one a pixel, a
// byte or a scan past them is refused without the decoder running.
TEST_F(ImageTest, ImagesPastTheCapsAreRefusedFromTheirHeader) {
    // A PNG padded with an ancillary chunk to exactly `bytes`.
    const auto padded = [](Data png, std::size_t bytes) {
        const std::size_t body = bytes - png.size() - 12;
        return png.insert(png.size() - 12, test_support::pngChunk("zzPd", Data(body, 'p')));
    };
    const std::uint32_t side = maximumImageSide;
    const auto rows = static_cast<std::uint32_t>(maximumImagePixels / side);  // at the widest
    const std::uint32_t square = 1024;  // the caps' pixels as a square
    struct Case {
        const char* what;
        Data bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"RGBA PNG of the caps' pixels at the widest", zeroPNG(side, rows, 8, 6, true), true},
        {"grey PNG of the caps' pixels on end", zeroPNG(rows, side, 8, 0), true},
        {"RGBA PNG of the caps' pixels as a square", zeroPNG(square, square, 8, 6), true},
        {"16-bit RGBA PNG of half the caps' pixels", zeroPNG(square, square / 2, 16, 6), true},
        {"16-bit RGBA PNG a row past the rows stored the caps allow",
         zeroPNG(square, square / 2 + 1, 16, 6), false},
        {"PNG a pixel wider than the cap", zeroPNG(side + 1, 1, 8, 0), false},
        {"PNG a pixel taller than the cap", zeroPNG(1, side + 1, 8, 0), false},
        {"PNG a row past the caps' pixels", zeroPNG(side, rows + 1, 8, 0), false},
        {"square PNG past the caps' pixels", zeroPNG(square + 1, square, 8, 0), false},
        {"PNG of exactly the file cap", padded(png(40, 30), maximumImageFileBytes), true},
        {"PNG a byte past the file cap", padded(png(40, 30), maximumImageFileBytes + 1), false},
        {"JPEG of the caps' pixels", jpeg(side, rows), true},
        {"JPEG a pixel wider than the cap", jpeg(side + 1, 8), false},
        {"JPEG a row past the caps' pixels", jpeg(side, rows + 1), false},
        {"JPEG in as many scans as the cap", progressiveJPEG(64, 64, maximumJPEGScans), true},
        {"JPEG in a scan more", progressiveJPEG(64, 64, maximumJPEGScans + 1), false},
        {"GIF of the caps' pixels", gifDeclaring(rows, side), true},
        {"GIF a pixel taller than the cap", gifDeclaring(1, side + 1), false},
        {"GIF a row past the caps' pixels", gifDeclaring(side, rows + 1), false},
        {"png 16000 x 16000", pngDeclaring(16000, 16000, zerosStream(1)), false},
        {"jpeg 16000 x 16000", jpegDeclaring(16000, 16000), false},
        {"gif 16000 x 16000", gifDeclaring(16000, 16000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = UIImage::fromData(c.bytes, kSlot);
        EXPECT_EQ(image != nullptr, c.taken);
        if (!c.taken) {
            EXPECT_EQ(lastImageDecodePeakBytesForTesting(), 0u) << "the decoder ran";
        }
    }
}

// The header alone tells the format, the size and what decoding will take: the scans of a JPEG are
// counted over all its bytes, and a header cut short or of no readable kind gives nothing.
TEST_F(ImageTest, TheHeaderIsReadWithoutTheDecoder) {
    const auto progressive = readImageHeader(progressiveJPEG(100, 50, 7));
    ASSERT_TRUE(progressive);
    EXPECT_EQ(progressive->formatName(), "jpeg");
    EXPECT_EQ(progressive->width, 100u);
    EXPECT_EQ(progressive->height, 50u);
    EXPECT_TRUE(progressive->progressive);
    EXPECT_EQ(progressive->scans, 7u);
    ASSERT_EQ(progressive->components.size(), 1u);

    const auto baseline = readImageHeader(jpeg(16, 8));
    ASSERT_TRUE(baseline);
    EXPECT_FALSE(baseline->progressive);
    EXPECT_EQ(baseline->scans, 1u);
    EXPECT_EQ(baseline->components.size(), 3u);

    const auto interlaced = readImageHeader(zeroPNG(5, 4, 16, 6, true));
    ASSERT_TRUE(interlaced);
    EXPECT_EQ(interlaced->formatName(), "png");
    EXPECT_EQ(interlaced->bitDepth, 16);
    EXPECT_EQ(interlaced->colorType, 6);
    EXPECT_TRUE(interlaced->interlaced);

    const auto gif = readImageHeader(gifDeclaring(300, 200));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->formatName(), "gif");
    EXPECT_EQ(gif->width, 300u);
    EXPECT_EQ(gif->height, 200u);

    const Data goodPng = png(4, 3);
    for (const Data& unread :
         {goodPng.substr(0, 20), jpegDeclaring(8, 8).substr(0, 10), Data("GIF89a\x01", 7),
          zeroPNG(0, 5, 8, 2), zeroPNG(5, 5, 16, 3), Data("\xFF\xD8\xFF\xDA\x00\x08", 6)}) {
        EXPECT_FALSE(readImageHeader(unread));
    }
}

// Decoding hostile images once took 259 MB for a 130 KB 16-bit PNG of 4096 x 4096 pixels, 146 MB
// for a GIF of a few bytes declaring that size, and seconds to minutes of work for a progressive
// JPEG of thousands of scans. Each is refused from its header: no memory taken, no time spent.
TEST_F(ImageTest, HostileImagesAreRefusedFromTheirHeaderWithoutDecoding) {
    struct Case {
        const char* what;
        Data bytes;
    };
    const std::vector<Case> cases = {
        {"16-bit RGBA PNG of 4096 x 4096", zeroPNG(4096, 4096, 16, 6)},
        {"GIF declaring 4096 x 4096", gifDeclaring(4096, 4096)},
        {"progressive JPEG of 1024 x 1024 in 5,000 scans", progressiveJPEG(1024, 1024, 5000)},
        {"progressive JPEG of 4096 x 4096 in 2,000 scans", progressiveJPEG(4096, 4096, 2000)},
        {"8-bit RGBA PNG of 2048 x 2048", zeroPNG(2048, 2048, 8, 6)},
        {"a 2 x 2 PNG followed by 4 MB", zeroPNG(2, 2, 8, 6) + Data(4u << 20, 'x')},
    };
    for (const auto& c : cases) expectRefusedWithoutDecoding(c.what, c.bytes);
}

// Every kind of image within the caps decodes, whole or reduced to its slot, and never holds more
// than its header said it would.
TEST_F(ImageTest, ImagesWithinTheCapsDecodeWithinWhatTheirHeaderSaid) {
    struct Case {
        const char* what;
        Data bytes;
    };
    const std::vector<Case> fits = {
        {"PNG written by an encoder", png(300, 200)},
        {"grey PNG, 1 bit", zeroPNG(2047, 511, 1, 0)},
        {"grey PNG", zeroPNG(1000, 1000, 8, 0)},
        {"interlaced RGB PNG", zeroPNG(1100, 900, 8, 2, true)},
        {"palette PNG", zeroPNG(512, 2048, 8, 3)},
        {"interlaced palette PNG, 2 bits", zeroPNG(333, 222, 2, 3, true)},
        {"16-bit grey and alpha PNG", zeroPNG(1024, 1024, 16, 4)},
        {"RGBA PNG of 2048 x 512", zeroPNG(2048, 512, 8, 6)},
        {"interlaced 16-bit RGBA PNG of 724 x 724", zeroPNG(724, 724, 16, 6, true)},
        {"baseline colour JPEG", jpeg(1000, 800)},
        {"colour progressive JPEG as an encoder writes it",
         test_support::encodedJPEG(2048, 512, {3, 90, false, 2, {}, true})},
        {"CMYK progressive JPEG", test_support::encodedJPEG(700, 500, {4, 90, false, 1, {}, true})},
        {"progressive JPEG of 1000 x 1000 in 10 scans", progressiveJPEG(1000, 1000, 10)},
        {"GIF of 512 x 2048", gifDeclaring(512, 2048)},
        {"animated GIF", test_support::encodedLogoGIF(900, 300, 3, true)},
    };
    for (const auto& c : fits) {
        SCOPED_TRACE(c.what);
        for (const std::optional<ImageBox> box :
             {std::optional<ImageBox>(), std::optional(ImageBox{250, 250})}) {
            const auto estimate = imageDecodeBytesEstimateForTesting(c.bytes, box);
            ASSERT_TRUE(estimate);
            EXPECT_TRUE(decodeImage(c.bytes, box));
            EXPECT_GT(lastImageDecodePeakBytesForTesting(), 0u);
            EXPECT_LE(lastImageDecodePeakBytesForTesting(), *estimate);
            EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
        }
    }
}

// A GIF's decoder walks each code's chain of earlier codes, and empties its whole code table at
// each clear code: a 1 × 1 GIF of 1 MB took 7.4 s, a million clear codes 0.33 s. The codes are
// counted before decoding: work past what the caps' pixels need is refused at once. A GIF cut short
// or whose codes end before its frame is full is refused by the decoder (once drawn as far as it
// went and taken).
TEST_F(ImageTest, AGIFIsRefusedWhenItsCodesTakeMoreWorkThanThePixelsOrAreCutShort) {
    using test_support::gifOfOnePixelCodes;
    struct Case {
        const char* what;
        Data bytes;
    };
    const std::vector<Case> refusedFromTheirHeader = {
        {"1 x 1 GIF whose codes walk 500 million links", gifOfLongCodes(1, 1, 500'000'000)},
        {"400 x 400 GIF whose codes walk 500 million links", gifOfLongCodes(400, 400, 500'000'000)},
        {"512 x 256 GIF one step past the work the caps' pixels allow",
         gifOfLongCodes(512, 256, maximumGIFCodeSteps + 1)},
        {"64 x 64 GIF after clear codes worth more steps than that",
         gifOfOnePixelCodes(64, 64, 254, maximumGIFCodeSteps / gifClearCodeSteps)},
    };
    for (const auto& c : refusedFromTheirHeader) expectRefusedWithoutDecoding(c.what, c.bytes);
    const std::vector<Case> refused = {
        {"GIF cut in half",
         [] {
             const Data whole = gifOfLongCodes(300, 200, 60'000);
             return whole.substr(0, whole.size() / 2);
         }()},
        {"GIF cut before its frame", gifOfLongCodes(300, 200, 60'000).substr(0, 30)},
        {"GIF whose codes draw half its frame", gifOfLongCodes(300, 200, 30'000)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIImage::fromData(c.bytes), nullptr);
        EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
    }
    const std::vector<Case> taken = {
        {"GIF whose codes draw its frame exactly", gifOfLongCodes(300, 200, 60'000)},
        {"512 x 256 GIF at the work the caps' pixels allow",
         gifOfLongCodes(512, 256, maximumGIFCodeSteps - 8192)},
        {"GIF written uncompressed, a clear code every 126 codes",
         gifOfOnePixelCodes(256, 256, 126)},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(UIImage::fromData(c.bytes));
    }
}

// Decodes under way at once share one budget: while others hold most of it, a large image is
// refused and a small one still decodes.
TEST_F(ImageTest, DecodesAtOnceShareOneBudget) {
    const Data large = zeroPNG(512, 256, 16, 6);  // about 1.1 MB to decode
    reserveImageDecodeBytesForTesting(maximumImageDecodeBytesInAll - (512u << 10));
    EXPECT_EQ(UIImage::fromData(large), nullptr);
    EXPECT_TRUE(UIImage::fromData(png(40, 30)));
    reserveImageDecodeBytesForTesting(0);
    EXPECT_TRUE(UIImage::fromData(large));
}

namespace {

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// Costly images a gateway can send within the download cap (8 MiB) and every other budget: PNGs
// whose pixel data is mostly empty deflate blocks took 4 to 12 s of processor time each to decode,
// JPEGs whose every coefficient is coded over many scans 0.13 to 0.22 s. Each now decodes within
// what the caps' costliest image costs (up to 0.1 s on a busy machine; bound at ten times that,
// still far from the seconds it took), or is refused before decoding.
TEST_F(ImageTest, CostlyImagesDecodeWithinTheCapsCostOrAreRefusedAtOnce) {
    using test_support::bandedScans;
    using test_support::encodedJPEG;
    using test_support::everyCoefficientScans;
    using test_support::JPEGOptions;
    using test_support::zeroPNGOfSize;
    struct Case {
        const char* what;
        Data bytes;
    };
    const std::vector<Case> cases = {
        {"RGBA PNG 636 x 636 of empty deflate blocks, 7.5 MB",
         zeroPNGOfSize(636, 636, 8, 6, false, 7'500'000)},
        {"grey PNG 900 x 900 of empty deflate blocks, 4.2 MB",
         zeroPNGOfSize(900, 900, 8, 0, false, 4'200'000)},
        {"Adam7 RGBA PNG 600 x 600 of empty deflate blocks, 6.7 MB",
         zeroPNGOfSize(600, 600, 8, 6, true, 6'700'000)},
        {"RGBA PNG 1400 x 1400 of empty deflate blocks, 8 MiB",
         zeroPNGOfSize(1400, 1400, 8, 6, false, 8u << 20)},
        {"grey JPEG 1448 x 1448, every coefficient over 15 scans",
         encodedJPEG(1448, 1448, JPEGOptions{1, 100, true, 1, everyCoefficientScans(15)})},
        {"grey JPEG 1728 x 1728 in 20 scans of refinements",
         encodedJPEG(1728, 1728, JPEGOptions{1, 100, true, 1, bandedScans(2, 8)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.bytes.size(), 8u << 20);
        const double started = processorSeconds();
        const bool decoded = UIImage::fromData(c.bytes) != nullptr;
        const double took = processorSeconds() - started;
        EXPECT_LE(took, test_support::farAbove(decoded ? 0.1 : 0.005));
    }
}

// The costliest images the caps take, each at its caps: every one decodes into the slot in about
// 0.05 s of processor time on one core (the benchmark's slowest-images lines), so that a fault at
// their last byte is refused as fast (ImageRefusalTest); up to 0.1 s on a busy machine. The bound,
// the least of three decodes, is ten times that: far from a busy machine's slowing of it, and far
// from the seconds that work took before the caps bounded it; several times that under the
// sanitizers.
TEST_F(ImageTest, TheCostliestImagesTheCapsTakeDecode) {
    for (const auto& [what, bytes] : test_support::costliestImagesUnderTheCaps()) {
        SCOPED_TRACE(what);
        ASSERT_LE(bytes.size(), maximumImageFileBytes);
        double least = 1e9;
        for (int i = 0; i < 3; ++i) {
            const double started = processorSeconds();
            EXPECT_TRUE(UIImage::fromData(bytes, kSlot));
            least = std::min(least, processorSeconds() - started);
        }
        EXPECT_LE(least, test_support::farAbove(0.1));
    }
}
