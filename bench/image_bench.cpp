// loadImage into many live image views, as a long list of offers or banks does: each call must
// cost the same whatever the number of views (once every call walked a record of every view).
// Decoding hostile images, each refused from its header (once 0.7 s to 33 s each on the network
// thread; a GIF of costly codes up to a minute), beside the slowest images the decoder's budgets
// still take.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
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

}  // namespace

void registerImageDecodeBenchmarks() {
    using namespace test_support;
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"ImageDecode/Refused/PNG16bit4096x4096", zeroPNG(4096, 4096, 16, 6), false},
        {"ImageDecode/Refused/GIF4096x4096", gifDeclaring(4096, 4096), false},
        {"ImageDecode/Refused/JPEG1024x1024in5000Scans", progressiveJPEG(1024, 1024, 5000), false},
        {"ImageDecode/Refused/JPEG4096x4096in2000Scans", progressiveJPEG(4096, 4096, 2000), false},
        {"ImageDecode/Taken/PNG1400x1400RGBA", zeroPNG(1400, 1400, 8, 6), true},
        {"ImageDecode/Taken/JPEG1720x1720in32Scans", progressiveJPEG(1720, 1720, 32), true},
        {"ImageDecode/Taken/GIF1300x1300", gifDeclaring(1300, 1300), true},
        // The largest GIF the memory budget takes, its codes as costly as its budget of work
        // allows: the slowest GIF taken, beside the slowest PNG and JPEG above.
        {"ImageDecode/Taken/GIF1350x1350AtItsWorkBudget",
         gifOfLongCodes(1350, 1350, kestrova::platform::maximumGIFCodeStepsPerPixel * 1350 * 1350),
         true},
        {"ImageDecode/Refused/GIF1x1OfLongCodes1MB", gifOfLongCodes(1, 1, 2'000'000'000), false},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.name, DecodeImage, c.bytes, c.decodes)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

// The slowest image of each format that the budgets take, side by side: each should decode in
// about a tenth of a second.
void printSlowestImageDecodes(const bench::RatioReporter& reporter) {
    std::printf("\nThe slowest images the decoder's budgets take (goal about 100 ms each):\n");
    for (const char* name :
         {"ImageDecode/Taken/PNG1400x1400RGBA", "ImageDecode/Taken/JPEG1720x1720in32Scans",
          "ImageDecode/Taken/GIF1350x1350AtItsWorkBudget"}) {
        const auto time = reporter.time(name);  // microseconds
        if (time) {
            std::printf("  %-52s %8.1f ms\n", name, *time / 1000);
        } else {
            std::printf("  %-52s n/a\n", name);
        }
    }
}
