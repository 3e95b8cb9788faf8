// loadImage into many live image views, as a long list of offers or banks does: each call must
// cost the same whatever the number of views (once every call walked a record of every view).
// Decoding hostile images, each refused from its header (once 0.7 s to 33 s each on the network
// thread; a GIF of costly codes up to a minute, a PNG of empty deflate blocks 12 s), beside the
// costliest images the decoders' budgets still take; the slowest-images lines give the processor
// time of each.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "support/ImageEncoders.h"
#include "support/ImageFixtures.h"

void ImageLoadingViews(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string cachedURL = "https://127.0.0.1/bench/logo.png";
    kestrova::imageCache().setObject(kestrova::platform::UIImage::blank({4, 4}), cachedURL);
    std::vector<std::shared_ptr<kestrova::platform::UIImageView>> views;
    views.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        views.push_back(std::make_shared<kestrova::platform::UIImageView>());
    for (auto _ : state) {
        // Cache hits and texts that are no web address: both end at once, with no download.
        for (std::size_t i = 0; i < count; ++i) {
            kestrova::loadImage(views[i], i % 2 ? cachedURL : std::string("no address"), true);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    kestrova::imageCache().removeObject(cachedURL);
}

namespace {

void DecodeImage(benchmark::State& state, const std::string& bytes, bool expected) {
    for (auto _ : state) {
        auto image = kestrova::platform::UIImage::fromData(bytes);
        if ((image != nullptr) != expected) {
            state.SkipWithError(expected ? "the image was refused" : "the image was decoded");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
}

struct ImageCase {
    const char* name;
    std::string bytes;
    bool decodes;
    bool slowest;  // among the slowest-images lines
};

// Made once: the largest take a second or two to write.
const std::vector<ImageCase>& imageCases() {
    static const std::vector<ImageCase> cases = [] {
        using namespace test_support;
        using kestrova::platform::gifClearCodeSteps;
        using kestrova::platform::maximumGIFCodeStepsPerPixel;
        using kestrova::platform::pngCodedBlockAllowance;
        using kestrova::platform::pngPlainBlockAllowance;
        return std::vector<ImageCase>{
            {"ImageDecode/Refused/PNG16bit4096x4096", zeroPNG(4096, 4096, 16, 6), false, false},
            {"ImageDecode/Refused/GIF4096x4096", gifDeclaring(4096, 4096), false, false},
            {"ImageDecode/Refused/JPEG1024x1024in5000Scans", progressiveJPEG(1024, 1024, 5000),
             false, false},
            {"ImageDecode/Refused/JPEG4096x4096in2000Scans", progressiveJPEG(4096, 4096, 2000),
             false, false},
            {"ImageDecode/Refused/GIF1x1OfLongCodes1MB", gifOfLongCodes(1, 1, 2'000'000'000), false,
             false},
            // Costly images within the download cap: empty deflate blocks, densely coded scans,
            // a flood of clear codes. Each is refused from its header.
            {"ImageDecode/Refused/PNG636x636RGBAEmptyBlocks7.5MB",
             zeroPNGOfSize(636, 636, 8, 6, false, 7'500'000), false, true},
            {"ImageDecode/Refused/PNG900x900GreyEmptyBlocks4.2MB",
             zeroPNGOfSize(900, 900, 8, 0, false, 4'200'000), false, true},
            {"ImageDecode/Refused/PNG600x600Adam7EmptyBlocks6.7MB",
             zeroPNGOfSize(600, 600, 8, 6, true, 6'700'000), false, true},
            {"ImageDecode/Refused/JPEG1448x1448EveryCoefficientIn15Scans",
             encodedJPEG(1448, 1448, JPEGOptions{1, 100, true, 1, everyCoefficientScans(15)}),
             false, true},
            {"ImageDecode/Refused/JPEG1728x1728In20Refinements",
             encodedJPEG(1728, 1728, JPEGOptions{1, 100, true, 1, bandedScans(2, 8)}), false, true},
            {"ImageDecode/Refused/GIF1000x1000AfterAMillionClearCodes",
             gifOfOnePixelCodes(1000, 1000, 254, 1'000'000), false, true},
            // Empty blocks whose codes the inflater builds for each, and images cut short or
            // with a scan too many: each refused before a row is drawn.
            {"ImageDecode/Refused/PNG1000x1000GreyDynamicEmptyBlocks4.99MB",
             zeroPNGOfSize(1000, 1000, 8, 0, false, 4'990'000, true), false, true},
            {"ImageDecode/Refused/PNG1000x1000GreyDynamicEmptyBlocksCutShort",
             [] {
                 const std::string whole = zeroPNGOfSize(1000, 1000, 8, 0, false, 4'990'000, true);
                 return whole.substr(0, whole.size() * 9 / 10);
             }(),
             false, true},
            {"ImageDecode/Refused/JPEG1000x1000BaselineScanRepeated",
             withScanRepeated(encodedJPEG(1000, 1000, JPEGOptions{3, 100, true, 2, {}})), false,
             true},
            {"ImageDecode/Refused/JPEG2000x2000BaselineCutShort",
             [] {
                 const std::string whole =
                     encodedJPEG(2000, 2000, JPEGOptions{3, 100, true, 2, {}});
                 return whole.substr(0, whole.size() * 95 / 100);
             }(),
             false, true},
            // The costliest image each budget takes.
            {"ImageDecode/Taken/PNG1400x1400RGBAEmptyBlocksAtTheirAllowance",
             zeroPNG(1400, 1400, 8, 6, false, pngPlainBlockAllowance - 1), true, true},
            {"ImageDecode/Taken/PNG1400x1400Adam7EmptyBlocksAtTheirAllowance",
             zeroPNG(1400, 1400, 8, 6, true, pngPlainBlockAllowance - 1), true, true},
            {"ImageDecode/Taken/PNG1000x1000GreyDynamicEmptyBlocksAtTheirAllowance",
             zeroPNG(1000, 1000, 8, 0, false, pngCodedBlockAllowance, true), true, true},
            {"ImageDecode/Taken/PNG2000x2000RGBA", zeroPNG(2000, 2000, 8, 6), true, true},
            {"ImageDecode/Taken/JPEG1000x1000In32DenseScans",
             encodedJPEG(1000, 1000, JPEGOptions{1, 100, true, 1, bandedScans(3, 9)}), true, true},
            {"ImageDecode/Taken/JPEG1400x1400ProgressiveColourNoise",
             encodedJPEG(1400, 1400, JPEGOptions{3, 100, true, 2, {}, true}), true, true},
            {"ImageDecode/Taken/JPEG2000x2000BaselineColourNoise",
             encodedJPEG(2000, 2000, JPEGOptions{3, 100, true, 2, {}}), true, true},
            {"ImageDecode/Taken/JPEG1000x1000in10Scans", progressiveJPEG(1000, 1000, 10), true,
             true},
            {"ImageDecode/Taken/GIF2000x2000OnePixelACode", gifOfOnePixelCodes(2000, 2000, 254),
             true, true},
            {"ImageDecode/Taken/GIF2000x2000ClearCodesAtItsWorkBudget",
             gifOfOnePixelCodes(2000, 2000, 1u << 30,
                                (maximumGIFCodeStepsPerPixel - 2) * 4'000'000 / gifClearCodeSteps),
             true, true},
            {"ImageDecode/Taken/GIF1350x1350LongCodesAtItsWorkBudget",
             gifOfLongCodes(1350, 1350, maximumGIFCodeStepsPerPixel * 1350 * 1350), true, true},
        };
    }();
    return cases;
}

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

void registerImageDecodeBenchmarks() {
    for (const ImageCase& c : imageCases()) {
        benchmark::RegisterBenchmark(c.name, DecodeImage, c.bytes, c.decodes)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

// The costly images side by side: the processor time of each decode (the median of five, on this
// thread) and the most its decoder held, against the goals: a tenth of a second for an image taken,
// a hundredth for one refused.
void printSlowestImageDecodes(const bench::RatioReporter&) {
    std::printf("\nThe slowest images, processor time of one decode (median of 5; %s):\n",
                bench::machineLoad().c_str());
    for (const ImageCase& c : imageCases()) {
        if (!c.slowest) continue;
        std::vector<double> times;
        bool decoded = false;
        for (int i = 0; i < 5; ++i) {
            const double started = processorSeconds();
            decoded = kestrova::platform::UIImage::fromData(c.bytes) != nullptr;
            times.push_back(processorSeconds() - started);
        }
        std::sort(times.begin(), times.end());
        const double goal = decoded ? 0.1 : 0.01;
        const double peak =
            static_cast<double>(kestrova::platform::lastImageDecodePeakBytesForTesting()) / 1e6;
        std::printf("  %-60s %5.1f MB %-8s %7.1f ms, held %5.1f MB (goal <= %3.0f ms: %s)\n",
                    c.name, static_cast<double>(c.bytes.size()) / 1e6,
                    decoded ? "decoded" : "refused", times[2] * 1000, peak, goal * 1000,
                    times[2] <= goal && decoded == c.decodes ? "met" : "missed");
    }
}
