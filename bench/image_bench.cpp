// loadImage into many live image views, as a long list of offers or banks does: each call must
// cost the same whatever the number of views (once every call walked a record of every view).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrova/core/ImageLoading.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

void ImageLoadingViews(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string cachedURL = "https://127.0.0.1/bench/logo.png";
    kestrova::imageCache().setObject(platform::UIImage::blank({4, 4}), cachedURL);
    std::vector<std::shared_ptr<platform::UIImageView>> views;
    views.reserve(count);
    for (std::size_t i = 0; i < count; ++i) views.push_back(std::make_shared<platform::UIImageView>());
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
