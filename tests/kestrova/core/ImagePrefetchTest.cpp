// Images fetched before their views ask, against the local gateway simulator's HTTPS host: a view
// takes the bytes or joins the download in flight and sends no request of its own; the bytes are
// decoded only for a view, and go with their prefetch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/ImagePrefetch.h"
#include "kestrova/core/ImageSession.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"

namespace kestrova {
namespace {

using kestrova::platform::CGSize;
using kestrova::platform::RunLoop;
using kestrova::platform::UIImageView;

class ImagePrefetchTest : public testing::ImageDownloadTest {
protected:
    void SetUp() override {
        ImageDownloadTest::SetUp();
        sim().script("/held.png", {.status = 200, .body = kLargePNG, .heldUntilCleared = true,
                                   .contentType = "image/png"});
    }

    void TearDown() override {
        sim().clearScripts();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [] {
                return pendingImageLoadsForTesting() == 0 && ImageTurn::runningForTesting() == 0;
            },
            10));
        imageCache().removeAllObjects();
        CoreTest::TearDown();
    }

    static bool downloadsEnded() {
        return RunLoop::main().runUntil(
            [] {
                return pendingImageLoadsForTesting() == 0 && ImageTurn::runningForTesting() == 0;
            },
            10);
    }

    static CGSize sizeOf(const UIImageView& view) {
        return view.image() ? view.image()->size() : CGSize{-1, -1};
    }
};

// Views that ask while the prefetch downloads join it; a view that asks once it is here takes its
// bytes. One request in all, and each view shows the image.
TEST_F(ImagePrefetchTest, AViewJoiningAPrefetchInFlightSendsNoRequest) {
    auto prefetch = std::make_unique<ImagePrefetch>(std::vector<std::string>{url("/held.png")});
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sim().requests("/held.png").size() == 1; }, 10));
    std::vector<std::shared_ptr<UIImageView>> views;
    for (int i = 0; i < 2; ++i) {
        views.push_back(std::make_shared<UIImageView>());
        loadImage(views.back(), url("/held.png"), false);
    }
    sim().clearScripts();
    ASSERT_TRUE(downloadsEnded());
    views.push_back(std::make_shared<UIImageView>());
    loadImage(views.back(), url("/held.png"), false);
    ASSERT_TRUE(downloadsEnded());
    for (const auto& view : views) EXPECT_EQ(sizeOf(*view), (CGSize{2, 3}));
    EXPECT_EQ(sim().requests("/held.png").size(), 1u);
    EXPECT_EQ(ImagePrefetch::heldBytesForTesting(), kLargePNG.size());
}

// The prefetch keeps bytes: nothing is decoded, nor cached, until a view asks.
TEST_F(ImagePrefetchTest, NothingIsDecodedBeforeAViewAsks) {
    ImagePrefetch prefetch({url("/small.png")});
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return ImagePrefetch::heldBytesForTesting() == kSmallPNG.size(); }, 10));
    EXPECT_EQ(platform::ImageDecodeQueue::shared().unfinishedForTesting(), 0u);
    EXPECT_EQ(imageCache().object(url("/small.png")), nullptr);
    auto view = std::make_shared<UIImageView>();
    loadImage(view, url("/small.png"), true);
    ASSERT_TRUE(downloadsEnded());
    EXPECT_EQ(sizeOf(*view), (CGSize{1, 1}));
    EXPECT_EQ(imageCache().object(url("/small.png")), view->image());
    EXPECT_EQ(sim().requests("/small.png").size(), 1u);
}

// Cancelled, a prefetch drops its bytes, and a later view downloads the image itself; one still
// downloading frees its turn at once, and the view that had joined it keeps its placeholder.
TEST_F(ImagePrefetchTest, ACancelledPrefetchDropsItsBytes) {
    auto held = std::make_unique<ImagePrefetch>(std::vector<std::string>{url("/small.png")});
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return ImagePrefetch::heldBytesForTesting() == kSmallPNG.size(); }, 10));
    held->cancel();
    EXPECT_EQ(ImagePrefetch::heldBytesForTesting(), 0u);
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 0u);
    auto view = std::make_shared<UIImageView>();
    loadImage(view, url("/small.png"), false);
    ASSERT_TRUE(downloadsEnded());
    EXPECT_EQ(sizeOf(*view), (CGSize{1, 1}));
    EXPECT_EQ(sim().requests("/small.png").size(), 2u);

    auto downloading = std::make_unique<ImagePrefetch>(std::vector<std::string>{url("/held.png")});
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sim().requests("/held.png").size() == 1; }, 10));
    auto joined = std::make_shared<UIImageView>();
    loadImage(joined, url("/held.png"), false);
    downloading.reset();  // as its screens go
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 0u);
    EXPECT_TRUE(RunLoop::main().runUntil([] { return ImageTurn::runningForTesting() == 0; }, 2))
        << "the cancelled download still runs";
    ASSERT_TRUE(downloadsEnded());
    EXPECT_EQ(joined->image(), nullptr);
    EXPECT_EQ(sim().requests("/held.png").size(), 1u);
}

// A gateway's list of addresses as it comes: each text fetched once, only https, never more than
// six at once, and what is cached not again.
TEST_F(ImagePrefetchTest, AddressesAsAGatewaySendsThem) {
    imageCache().setObject(platform::UIImage::blank({1, 1}), url("/small.png"));
    std::vector<std::string> addresses = {url("/small.png"), "http://127.0.0.1:1/clear.png", "",
                                          "javascript:alert(1)", "/gw/images/relative.png",
                                          "https://", std::string(4096, 'a')};
    for (int i = 0; i < 300; ++i) {
        const std::string address = url("/held.png?n=" + std::to_string(i % 20));
        addresses.push_back(address);
    }
    ImagePrefetch prefetch(addresses);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return sim().requests("/held.png").size() == 6; }, 10));
    EXPECT_EQ(ImageTurn::runningForTesting(), 6u);
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 20u);
    sim().clearScripts();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return ImageTurn::runningForTesting() == 0 && ImageTurn::waitingForTesting() == 0; },
        10));
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 20u);
    EXPECT_EQ(sim().requests("/held.png").size(), 20u);
    EXPECT_EQ(sim().requests("/small.png").size(), 0u);
    EXPECT_EQ(sim().requests().size(), 20u);
}

// All prefetches together hold a bounded number of bytes: an image past the bound is not kept,
// and its view downloads it itself.
TEST_F(ImagePrefetchTest, ThePrefetchesHoldBoundedBytes) {
    const std::string big(kPrefetchedImageBytes / 2 - 1, 'x');
    sim().script("/big.bin", {.status = 200, .body = big, .contentType = "application/octet-stream"});
    ImagePrefetch prefetch({url("/big.bin?1"), url("/big.bin?2"), url("/big.bin?3")});
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return sim().requests("/big.bin").size() == 3 && ImageTurn::runningForTesting() == 0; },
        10));
    EXPECT_EQ(ImagePrefetch::heldBytesForTesting(), 2 * big.size());
    EXPECT_EQ(ImagePrefetch::addressesForTesting(), 2u);
}

}  // namespace
}  // namespace kestrova
