// Images refused while decoding: what the decoders took is given back, and whatever the fault, a
// refusal costs little: past the caps from the header, under them because no image under them
// costs much.
#include <gtest/gtest.h>
#include <time.h>
#include <zlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "support/ImageEncoders.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"

using namespace kestrova::platform;

namespace {

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Expects `bytes` refused as an image for the largest slot (a third of the 375-point screen at the
// scale of 2); the processor time this thread took to refuse them.
double secondsToRefuse(const std::string& bytes) {
    const double started = threadProcessorSeconds();
    EXPECT_EQ(UIImage::fromData(bytes, CGSize{250, 250}), nullptr);
    return threadProcessorSeconds() - started;
}

// The heap the process holds (glibc's own count, blocks it mapped on their own included); none
// where that count is not the real one (the sanitizers keep their own heap).
std::optional<std::size_t> processHeapBytes() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

using test_support::Bytes;
using test_support::farAbove;

// Grey rows of `width` bytes, each with the filter byte "none" in front; `badFilterRow` gets the
// filter byte 9, which no PNG has.
Bytes greyRows(std::uint32_t width, std::uint32_t height, std::uint32_t badFilterRow = UINT32_MAX) {
    Bytes rows;
    rows.reserve((width + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(y == badFilterRow ? '\x09' : '\0');
        rows.append(width, static_cast<char>(y));
    }
    return rows;
}

// The grey rows compressed with a flush after each row (an encoder that writes as it goes: two
// deflate blocks a row).
Bytes pngFlushedEveryRow(std::uint32_t width, std::uint32_t height) {
    const Bytes rows = greyRows(width, height);
    z_stream stream{};
    deflateInit(&stream, 6);
    Bytes zlib(compressBound(static_cast<uLong>(rows.size())) + 16 * height, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(zlib.data());
    stream.avail_out = static_cast<uInt>(zlib.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in =
            reinterpret_cast<Bytef*>(const_cast<char*>(rows.data())) + std::size_t{y} * (width + 1);
        stream.avail_in = width + 1;
        deflate(&stream, y + 1 == height ? Z_FINISH : Z_SYNC_FLUSH);
    }
    zlib.resize(stream.total_out);
    deflateEnd(&stream);
    Bytes header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    header[8] = 8;
    return Bytes("\x89PNG\r\n\x1a\n", 8) + test_support::pngChunk("IHDR", header) +
           test_support::pngChunk("IDAT", zlib) + test_support::pngChunk("IEND", "");
}

// Bytes with some overwritten from `at` (counted from the end when negative); `flip` turns the
// bits of one byte instead.
Bytes withBytes(Bytes bytes, long at, const Bytes& written) {
    const std::size_t index =
        at < 0 ? bytes.size() - static_cast<std::size_t>(-at) : static_cast<std::size_t>(at);
    bytes.replace(index, written.size(), written);
    return bytes;
}

Bytes flip(Bytes bytes, long at) {
    const std::size_t index = bytes.size() - static_cast<std::size_t>(-at);
    bytes[index] = static_cast<char>(~bytes[index]);
    return bytes;
}

Bytes cut(const Bytes& bytes, double kept) {
    return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * kept));
}

struct Refused {
    std::string what;
    Bytes bytes;
    bool reachesRows;  // the decoder drew rows before it found the fault
};

std::vector<Refused> refusedImages() {
    using namespace test_support;
    const std::uint32_t side = 360;
    const Bytes rows = greyRows(side, side);
    const Bytes png = pngOfRows(side, side, 8, 0, rows);
    const Bytes rgba = zeroPNG(side, side, 8, 6);
    const Bytes small = encodedJPEG(320, 240, JPEGOptions{3, 30, true, 2, {}});
    const Bytes interlaced = zeroPNG(side, side, 8, 6, true);
    const Bytes jpeg = encodedJPEG(512, 256, JPEGOptions{3, 30, true, 2, {}});
    const Bytes progressive = encodedJPEG(400, 300, JPEGOptions{3, 30, true, 2, {}, true});
    const Bytes gif = gifOfOnePixelCodes(256, 160, 254);
    std::vector<Refused> cases = {
        {"PNG with a bad filter byte in its middle row",
         pngOfRows(side, side, 8, 0, greyRows(side, side, side / 2)), true},
        {"PNG with a bad filter byte in its last row",
         pngOfRows(side, side, 8, 0, greyRows(side, side, side - 1)), true},
        {"PNG with an unknown critical chunk after its pixels",
         pngOfRows(side, side, 8, 0, rows, pngChunk("XYZW", "data")), true},
        {"PNG whose pixel data holds half its rows",
         pngOfRows(side, side, 8, 0, rows.substr(0, rows.size() / 2)), false},
        {"PNG whose pixel data holds a row too many",
         pngOfRows(side, side, 8, 0, rows + rows.substr(0, side + 1)), false},
        {"PNG with a bad checksum of its pixel data (Adler-32)", flip(rgba, -(12 + 4 + 1)), false},
        {"PNG with a bad checksum of its pixel chunk (CRC)", flip(rgba, -(12 + 1)), false},
        {"PNG without its end chunk", rgba.substr(0, rgba.size() - 12), false},
        {"interlaced PNG without its end chunk", interlaced.substr(0, interlaced.size() - 12),
         false},
        {"JPEG whose scan ends in its middle",
         withBytes(jpeg, static_cast<long>(jpeg.size() / 2), "\xFF\xD9"), true},
        {"JPEG with its scan repeated", withScanRepeated(small), false},
        {"progressive JPEG whose last scan ends early", withBytes(progressive, -40, "\xFF\xD9"),
         false},
        {"GIF cut short", cut(gif, 0.6), false},
        {"PNG of 64 x 64 whose pixel data inflates to 64 MiB",
         pngDeclaring(64, 64, zerosStream(64u << 20)), false},
    };
    for (const double kept : {0.05, 0.3, 0.6, 0.97}) {
        const std::string at =
            " cut short at " + std::to_string(static_cast<int>(kept * 100)) + "%";
        cases.push_back({"PNG" + at, cut(png, kept), false});
        cases.push_back({"RGBA PNG" + at, cut(rgba, kept), false});
        cases.push_back({"interlaced PNG" + at, cut(interlaced, kept), false});
        cases.push_back({"JPEG" + at, cut(jpeg, kept), false});
        cases.push_back({"progressive JPEG" + at, cut(progressive, kept), false});
    }
    return cases;
}

}  // namespace

// A PNG refused after its rows were taken once kept them (16 MB for a 12.6 KB file): the blocks
// were held in locals that the optimiser kept in registers, and the jump back from libpng found
// them empty. Every image refused on the way, of each kind, at each point, gives back all it took,
// by the decoders' own count and by the process's heap.
TEST(ImageRefusalTest, RefusedImagesLeaveNothingHeld) {
    const std::vector<Refused> cases = refusedImages();
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIImage::fromData(c.bytes), nullptr);
        EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
        if (c.reachesRows) {
            EXPECT_GT(lastImageDecodePeakBytesForTesting(), 129'600u);
        }
    }
    const std::optional<std::size_t> before = processHeapBytes();
    if (!before) return;
    for (int round = 0; round < 3; ++round) {
        for (const Refused& c : cases) UIImage::fromData(c.bytes);
    }
    const std::optional<std::size_t> after = processHeapBytes();
    EXPECT_LT(*after, *before + (1u << 20)) << "the heap grew by " << (*after - *before)
                                            << " bytes over three rounds of refused images";
}

// Images whose every byte the inflater or the JPEG decoder must work through, or that are cut
// short: once decoded in 0.26 s (a grey PNG of 1000 x 1000 pixels behind 433,000 empty deflate
// blocks with codes of their own, 4.99 MB) or refused after 0.011 to 0.3 s, once the rows were
// drawn. Each is refused before the decoder draws a row (its peak memory says so), within a
// hundredth of a second on an idle core (ten times a busy machine's figure allowed here).
TEST(ImageRefusalTest, CostlyOrCutShortImagesAreRefusedBeforeTheirRows) {
    using namespace test_support;
    const Bytes dynamicBlocks = zeroPNGOfSize(1000, 1000, 8, 0, false, 4'990'000, true);
    const Bytes baseline = encodedJPEG(2000, 2000, JPEGOptions{3, 100, true, 2, {}});
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"grey PNG 1000 x 1000 behind empty blocks with codes of their own, 4.99 MB",
         dynamicBlocks},
        {"the same cut short", cut(dynamicBlocks, 0.9)},
        {"the same cut short after its pixels' block",
         dynamicBlocks.substr(0, dynamicBlocks.size() - 13)},
        {"colour JPEG 1000 x 1000 with its scan repeated",
         withScanRepeated(encodedJPEG(1000, 1000, JPEGOptions{3, 100, true, 2, {}}))},
        {"colour JPEG 2000 x 2000 cut short", cut(baseline, 0.95)},
        {"colour JPEG 2000 x 2000 without its end", baseline.substr(0, baseline.size() - 2)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ASSERT_LE(bytes.size(), 8u << 20);
        const double took = secondsToRefuse(bytes);
        EXPECT_LT(lastImageDecodePeakBytesForTesting(), 1'000'000u) << "the rows were drawn";
        EXPECT_LE(took, farAbove(0.01));
    }
}

// What encoders write still decodes: a deflate stream flushed after every row, a JPEG of one scan
// per component, a JPEG with bytes after its end.
TEST(ImageRefusalTest, EncodersImagesOfManyBlocksOrScansStillDecode) {
    using namespace test_support;
    const Bytes jpeg = encodedJPEG(512, 256);
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"grey PNG 360 x 360 flushed after every row", pngFlushedEveryRow(360, 360)},
        {"grey PNG 64 x 512 flushed after every row", pngFlushedEveryRow(64, 512)},
        {"grey PNG 360 x 360", pngOfRows(360, 360, 8, 0, greyRows(360, 360))},
        {"colour JPEG of a scan per component",
         encodedJPEG(
             512, 256,
             JPEGOptions{3, 90, false, 1, {{0, 0, 63, 0, 0}, {1, 0, 63, 0, 0}, {2, 0, 63, 0, 0}}})},
        {"JPEG with bytes after its end", jpeg + Bytes(300, '\x5A')},
        {"progressive JPEG", encodedJPEG(512, 256, JPEGOptions{3, 90, false, 2, {}, true})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(UIImage::fromData(bytes));
        EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
    }
}

// Images that cost most before the caps, all within the allowances of their day: an Adam7 grey PNG
// of 4000 x 4000 behind as many empty deflate blocks with codes of their own as were allowed (4,096
// ahead of its rows and one per 512 bytes of them) was taken after 0.15 to 0.32 s of processor
// time, and refused after 0.30 s when its last row's filter byte or its pixel data's checksum was
// wrong; a colour JPEG of one-component scans took 0.04 to 0.113 s, an 8 MB one damaged near its
// end was refused after 0.05 to 0.11 s. Each is refused from its header now: the decoder never
// runs (its peak memory says so), and the refusal takes well under a millisecond.
TEST(ImageRefusalTest, TheCostliestImagesOfTheOldAllowancesAreRefusedFromTheirHeader) {
    using namespace test_support;
    const std::uint32_t side = 4000;
    Bytes rows(filteredRowBytes(side, side, 8, 0, true), '\0');
    const auto adam7 = [&](const Bytes& zlib) { return pngOfZlib(side, side, 8, 0, true, zlib); };
    const Bytes allowed = adam7(runsStream(rows, 4096, 516));
    rows[rows.size() - (side + 1)] = '\x09';  // the last row's filter byte
    const Bytes badLastFilter = adam7(runsStream(rows, 4096, 516));
    rows[rows.size() - (side + 1)] = '\0';
    Bytes zlib = runsStream(rows, 4096, 516);
    zlib.back() = static_cast<char>(~zlib.back());
    const Bytes badChecksum = adam7(zlib);
    const Bytes baseline = encodedJPEG(2000, 2000, JPEGOptions{3, 100, true, 2, {}});
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"Adam7 grey PNG 4000 x 4000 behind the empty blocks allowed", allowed},
        {"the same with a bad filter byte in its last row", badLastFilter},
        {"the same with its pixel data's checksum wrong", badChecksum},
        {"colour JPEG 1200 x 1200 of one-component scans, 5.9 MB",
         encodedJPEG(
             1200, 1200,
             JPEGOptions{3, 100, true, 1, {{0, 0, 63, 0, 0}, {1, 0, 63, 0, 0}, {2, 0, 63, 0, 0}}})},
        {"colour JPEG 2000 x 2000, 7.9 MB, with a restart marker 16 bytes before its end",
         withBytes(baseline, -16, "\xFF\xD0")},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ASSERT_LE(bytes.size(), 8u << 20);
        const double took = secondsToRefuse(bytes);
        EXPECT_EQ(lastImageDecodePeakBytesForTesting(), 0u) << "the decoder ran";
        EXPECT_LE(took, farAbove(0.005));
    }
}

// Under the caps a fault at an image's last byte is found only once the decoder has done the work
// before it; the caps keep that work within what the costliest image they take costs (about 0.05 s
// of processor time on one core, the benchmark's slowest-images lines; up to 0.1 s on a busy
// machine). The bound, the least of three refusals, is ten times that: far from a busy machine's
// slowing of it, and far from the seconds a decoder's work unbounded by its caps took. Each refusal
// gives back all it took.
TEST(ImageRefusalTest, AFaultAtTheEndOfTheCostliestImagesTheCapsTakeIsRefusedQuickly) {
    using namespace test_support;
    for (const auto& [what, bytes] : costliestImagesUnderTheCapsWithAFaultAtTheirEnd()) {
        SCOPED_TRACE(what);
        ASSERT_LE(bytes.size(), kestrova::platform::maximumImageFileBytes);
        double least = 1e9;
        for (int i = 0; i < 3; ++i) least = std::min(least, secondsToRefuse(bytes));
        EXPECT_EQ(lastImageDecodeHeldBytesForTesting(), 0u);
        EXPECT_LE(least, farAbove(0.1));
    }
}
