// loadImage into many live image views, as a long list of offers or banks does: each call must
// cost the same whatever the number of views (once every call walked a record of every view).
// Decoding hostile images, each refused from its header (once 0.7 s to 33 s each on the network
// thread; a GIF of costly codes up to a minute, a PNG of empty deflate blocks 12 s; under the
// allowances that came before the caps 0.04 to 0.3 s), beside logos as services ship them, the
// costliest images the caps take and the same with a fault at their end, each decoded for the
// largest slot an image fills (250 pixels square at the screen's scale of 2); the slowest-images
// lines give the processor time of each, the memory its decode took and what the image holds.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kestrova/core/ImageLoading.h"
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

// The largest slot an image from the network fills: a third of the 375-point screen, square, at
// the screen's scale of 2.
const kestrova::platform::CGSize kSlot{250, 250};

void DecodeImage(benchmark::State& state, const std::string& bytes, bool expected) {
    for (auto _ : state) {
        auto image = kestrova::platform::UIImage::fromData(bytes, kSlot);
        if ((image != nullptr) != expected) {
            state.SkipWithError(expected ? "the image was refused" : "the image was decoded");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
}

struct ImageCase {
    std::string name;
    std::string bytes;
    bool decodes;
    bool slowest;  // among the slowest-images lines
};

// Made once: the largest take a second or two to write.
const std::vector<ImageCase>& imageCases() {
    static const std::vector<ImageCase> cases = [] {
        using namespace test_support;
        // What the allowances before the caps took: an Adam7 grey PNG of 4000 x 4000 behind 4,096
        // empty blocks with codes of their own and one more per 512 bytes of its rows.
        const std::uint32_t side = 4000;
        std::string rows(filteredRowBytes(side, side, 8, 0, true), '\0');
        const auto adam7 = [&] {
            return pngOfZlib(side, side, 8, 0, true, runsStream(rows, 4096, 516));
        };
        const std::string allowed = adam7();
        rows[rows.size() - (side + 1)] = '\x09';
        const std::string badLastFilter = adam7();
        std::string badChecksum = allowed;
        {
            // The pixel data's checksum is the last four bytes before the last chunk's checksum.
            const std::size_t at = badChecksum.size() - 12 - 4 - 1;
            badChecksum[at] = static_cast<char>(~badChecksum[at]);
        }
        std::vector<ImageCase> list{
            {"ImageDecode/Refused/PNG16bit4096x4096", zeroPNG(4096, 4096, 16, 6), false, false},
            {"ImageDecode/Refused/GIF4096x4096", gifDeclaring(4096, 4096), false, false},
            {"ImageDecode/Refused/JPEG1024x1024in5000Scans", progressiveJPEG(1024, 1024, 5000),
             false, false},
            {"ImageDecode/Refused/GIF1x1OfLongCodes1MB", gifOfLongCodes(1, 1, 2'000'000'000), false,
             false},
            {"ImageDecode/Refused/PNG636x636RGBAEmptyBlocks7.5MB",
             zeroPNGOfSize(636, 636, 8, 6, false, 7'500'000), false, true},
            {"ImageDecode/Refused/PNG1000x1000GreyDynamicEmptyBlocks4.99MB",
             zeroPNGOfSize(1000, 1000, 8, 0, false, 4'990'000, true), false, true},
            {"ImageDecode/Refused/GIF1000x1000AfterAMillionClearCodes",
             gifOfOnePixelCodes(1000, 1000, 254, 1'000'000), false, true},
            // The costliest of the allowances before the caps: each refused from its header.
            {"ImageDecode/Refused/PNG4000x4000Adam7GreyBehindTheAllowedDynamicBlocks", allowed,
             false, true},
            {"ImageDecode/Refused/PNG4000x4000Adam7GreyBehindTheAllowedDynamicBlocksBadLastFilter",
             badLastFilter, false, true},
            {"ImageDecode/Refused/PNG4000x4000Adam7GreyBehindTheAllowedDynamicBlocksBadAdler32",
             badChecksum, false, true},
            {"ImageDecode/Refused/JPEG1200x1200ColourSequentialOneComponentScans5.9MB",
             encodedJPEG(
                 1200, 1200,
                 JPEGOptions{
                     3, 100, true, 1, {{0, 0, 63, 0, 0}, {1, 0, 63, 0, 0}, {2, 0, 63, 0, 0}}}),
             false, true},
            {"ImageDecode/Refused/JPEG2000x2000Colour7.9MBRestartMarkerNearItsEnd",
             [] {
                 std::string jpeg = encodedJPEG(2000, 2000, JPEGOptions{3, 100, true, 2, {}});
                 jpeg.replace(jpeg.size() - 16, 2, "\xFF\xD0");
                 return jpeg;
             }(),
             false, true},
        };
        // Logos as services ship them, the largest of each kind.
        list.push_back({"ImageDecode/Logo/PNGWithAlpha1024x1024",
                        encodedLogoPNG(1024, 1024, LogoPNG::rgba), true, true});
        list.push_back({"ImageDecode/Logo/PNGWithAlphaInterlaced1024x1024",
                        encodedLogoPNG(1024, 1024, LogoPNG::rgba, true), true, true});
        list.push_back({"ImageDecode/Logo/PalettePNG1024x1024",
                        encodedLogoPNG(1024, 1024, LogoPNG::palette), true, true});
        list.push_back({"ImageDecode/Logo/PhotographLikePNG200x200",
                        encodedLogoPNG(200, 200, LogoPNG::photo), true, true});
        list.push_back({"ImageDecode/Logo/PhotographLikePNG400x400",
                        encodedLogoPNG(400, 400, LogoPNG::photo), true, true});
        list.push_back({"ImageDecode/Logo/PhotographLikeProgressiveJPEG1024x1024",
                        encodedLogoJPEG(1024, 1024, true, true), true, true});
        list.push_back({"ImageDecode/Logo/BaselineJPEG1024x1024",
                        encodedLogoJPEG(1024, 1024, false), true, true});
        list.push_back({"ImageDecode/Logo/ProgressiveJPEG1024x1024",
                        encodedLogoJPEG(1024, 1024, true), true, true});
        list.push_back(
            {"ImageDecode/Logo/AnimatedGIF1024x1024", encodedLogoGIF(1024, 1024, 3), true, true});
        // The costliest images the caps take, and the same refused at their last bytes.
        for (const auto& [what, bytes] : costliestImagesUnderTheCaps())
            list.push_back({"ImageDecode/Taken/" + what, bytes, true, true});
        for (const auto& [what, bytes] : costliestImagesUnderTheCapsWithAFaultAtTheirEnd())
            list.push_back({"ImageDecode/RefusedAtTheEnd/" + what, bytes, false, true});
        return list;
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
        benchmark::RegisterBenchmark(c.name.c_str(), DecodeImage, c.bytes, c.decodes)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

// The costly images side by side: the processor time of each decode on this thread (the least
// and the median of nine: on a shared machine the least is the nearest to an idle core's), the most
// its decode held, and what the image it made holds against its own size at 8-bit RGBA, against
// the goal: a tenth of a second for an image taken, and no more for one refused (a refusal from the
// header costs next to nothing; one found late, no more than an image taken).
void printSlowestImageDecodes(const bench::RatioReporter&) {
    std::printf(
        "\nThe slowest images, processor time of one decode for a slot of %.0f x %.0f pixels "
        "(least and median of 9; %s):\n",
        kSlot.width, kSlot.height, bench::machineLoad().c_str());
    for (const ImageCase& c : imageCases()) {
        if (!c.slowest) continue;
        std::vector<double> times;
        std::shared_ptr<kestrova::platform::UIImage> image;
        for (int i = 0; i < 9; ++i) {
            const double started = processorSeconds();
            image = kestrova::platform::UIImage::fromData(c.bytes, kSlot);
            times.push_back(processorSeconds() - started);
        }
        std::sort(times.begin(), times.end());
        const bool decoded = image != nullptr;
        const double goal = 0.1;
        const double peak =
            static_cast<double>(kestrova::platform::lastImageDecodePeakBytesForTesting()) / 1e6;
        char held[64] = "";
        if (image) {
            std::snprintf(held, sizeof held, ", image %4.0f KB of %5.0f KB",
                          static_cast<double>(image->pixels().size()) / 1e3,
                          image->size().width * image->size().height * 4 / 1e3);
        }
        std::printf(
            "  %-84s %5.2f MB %-8s %7.3f ms, median %7.3f ms, decode held %4.1f MB%s (goal "
            "<= %3.0f ms: %s)\n",
            c.name.c_str(), static_cast<double>(c.bytes.size()) / 1e6,
            decoded ? "decoded" : "refused", times[0] * 1000, times[4] * 1000, peak, held,
            goal * 1000, times[0] <= goal && decoded == c.decodes ? "met" : "missed");
    }
}
