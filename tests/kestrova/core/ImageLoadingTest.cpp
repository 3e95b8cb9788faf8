// Image download into image views through the image cache, against the local gateway
// simulator's HTTPS host.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/ImageSession.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "support/ImageEncoders.h"
#include "support/PlainHTTPServer.h"
#include "support/Sanitizers.h"

namespace kestrova {
namespace {

using kestrova::platform::RunLoop;
using kestrova::platform::UIColor;

const UIColor kPlaceholder{238.0 / 255.0, 238.0 / 255.0, 238.0 / 255.0, 0.8};

class ImageLoadingTest : public testing::ImageDownloadTest {
protected:
    void SetUp() override {
        ImageDownloadTest::SetUp();
        sim().script("/large.png", {.status = 200, .body = kLargePNG, .contentType = "image/png"});
        sim().script(
            "/slow.png",
            {.status = 200, .body = kLargePNG, .delaySeconds = 0.4, .contentType = "image/png"});
        sim().script("/missing.png",
                     {.status = 404, .body = kSmallPNG, .contentType = "image/png"});
        sim().script(
            "/error.html",
            {.status = 500, .body = "<html><body>Error</body></html>", .contentType = "text/html"});
    }

    void TearDown() override {
        kestrova::platform::ImageDecodeQueue::shared().holdForTesting(false);
        waitForDownloads();
        imageCache().removeAllObjects();
        CoreTest::TearDown();
    }

    static void waitForDownloads() {
        ASSERT_TRUE(
            RunLoop::main().runUntil([] { return pendingImageLoadsForTesting() == 0; }, 10));
    }

    static kestrova::platform::CGSize sizeOf(const kestrova::platform::UIImageView& view) {
        return view.image() ? view.image()->size() : kestrova::platform::CGSize{-1, -1};
    }

    // An exchange of the library's own session sent now is answered (within 10 s).
    static bool anExchangeIsAnswered() {
        // (Shared: an answer after the wait gave up finds it still there.)
        auto answered = std::make_shared<bool>(false);
        auto task = kestrova::platform::URLSession::shared().dataTask(
            kestrova::platform::URLRequest(*kestrova::platform::URL::make(url("/missing.png"))),
            [answered](std::optional<kestrova::platform::Data> data,
                       std::optional<kestrova::platform::HTTPURLResponse>,
                       std::optional<kestrova::platform::URLError>) {
                kestrova::platform::DispatchQueue::main().async(
                    [answered, ok = data.has_value()] { *answered = ok; });
            });
        task->resume();
        return RunLoop::main().runUntil([&] { return *answered; }, 10);
    }
};

TEST_F(ImageLoadingTest, DownloadsShowTheImageAndFillTheCache) {
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    view->setImage(kestrova::platform::UIImage::blank({9, 9}));
    loadImage(view, url("/small.png"), true);
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->backgroundColor(), kPlaceholder);

    waitForDownloads();
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{1, 1}));
    EXPECT_EQ(view->backgroundColor(), std::nullopt);
    EXPECT_EQ(imageCache().object(url("/small.png")), view->image());
    ASSERT_EQ(sim().requests("/small.png").size(), 1u);
    EXPECT_EQ(sim().requests("/small.png")[0].method, "GET");
}

TEST_F(ImageLoadingTest, ACachedImageShowsAtOnceWithoutARequest) {
    auto cached = kestrova::platform::UIImage::blank({5, 5}, "cached");
    imageCache().setObject(cached, url("/small.png"));
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    view->setBackgroundColor(UIColor::red());
    loadImage(view, url("/small.png"), true);
    EXPECT_EQ(view->image(), cached);
    EXPECT_EQ(view->backgroundColor(), UIColor::red());  // untouched
    EXPECT_EQ(pendingImageLoadsForTesting(), 0u);

    // Without the cache the same address is downloaded again, and the cache is left alone.
    loadImage(view, url("/small.png"), false);
    EXPECT_EQ(view->image(), nullptr);
    waitForDownloads();
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{1, 1}));
    EXPECT_EQ(imageCache().object(url("/small.png")), cached);
    EXPECT_EQ(sim().requests("/small.png").size(), 1u);

    loadImage(view, url("/large.png"), false);
    waitForDownloads();
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{2, 3}));
    EXPECT_EQ(imageCache().object(url("/large.png")), nullptr);
}

TEST_F(ImageLoadingTest, TheStatusIsNotLookedAtButTheBodyIs) {
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(view, url("/missing.png"), true);
    waitForDownloads();
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{1, 1}));

    loadImage(view, url("/error.html"), true);
    waitForDownloads();
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->backgroundColor(), kPlaceholder);
    EXPECT_EQ(imageCache().object(url("/error.html")), nullptr);
}

TEST_F(ImageLoadingTest, ATransportErrorLeavesThePlaceholder) {
    sim().script("/dropped.png", {.dropConnection = true});
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(view, url("/dropped.png"), true);
    waitForDownloads();
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->backgroundColor(), kPlaceholder);
}

// A gateway's logo whose header declares 16000 × 16000 pixels is refused before decoding: the view
// keeps its placeholder as after a failed download, and nothing is cached.
TEST_F(ImageLoadingTest, AnImagePastTheCapsLeavesThePlaceholder) {
    std::string huge = kSmallPNG;
    huge.replace(16, 8, std::string("\x00\x00\x3e\x80\x00\x00\x3e\x80", 8));
    sim().script("/huge.png", {.status = 200, .body = huge, .contentType = "image/png"});
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(view, url("/huge.png"), true);
    waitForDownloads();
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->backgroundColor(), kPlaceholder);
    EXPECT_EQ(imageCache().object(url("/huge.png")), nullptr);
    EXPECT_EQ(sim().requests("/huge.png").size(), 1u);
}

// An image is held at the size of the view it is shown in (the view's size at the screen's scale
// of 2), never at its own; before the view has a size, at the largest slot (a third of the screen's
// width, square). A cached image held for a smaller view serves a smaller one at once; a larger
// view downloads it again, and the cache then keeps the larger.
TEST_F(ImageLoadingTest, AnImageIsHeldAtItsViewsSize) {
    using kestrova::platform::CGRect;
    using kestrova::platform::CGSize;
    using kestrova::platform::UIImageView;
    sim().script("/logo-1024.png",
                 {.status = 200,
                  .body = test_support::encodedLogoPNG(1024, 1024, test_support::LogoPNG::rgba),
                  .contentType = "image/png"});
    const std::string logo = url("/logo-1024.png");
    auto view = std::make_shared<UIImageView>(CGRect{0, 0, 50, 40});
    loadImage(view, logo, true);
    waitForDownloads();
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (CGSize{1024, 1024}));
    EXPECT_EQ(view->image()->pixelSize(), (CGSize{80, 80}));
    EXPECT_EQ(view->image()->pixels().size(), 80u * 80 * 4);

    auto smaller = std::make_shared<UIImageView>(CGRect{0, 0, 20, 20});
    loadImage(smaller, logo, true);
    EXPECT_EQ(smaller->image(), view->image());
    auto larger = std::make_shared<UIImageView>(CGRect{0, 0, 100, 100});
    loadImage(larger, logo, true);
    EXPECT_EQ(larger->image(), nullptr);
    waitForDownloads();
    ASSERT_TRUE(larger->image());
    EXPECT_EQ(larger->image()->pixelSize(), (CGSize{200, 200}));
    EXPECT_EQ(imageCache().object(logo), larger->image());
    EXPECT_EQ(sim().requests("/logo-1024.png").size(), 2u);

    auto unsized = std::make_shared<UIImageView>();
    loadImage(unsized, logo, false);
    waitForDownloads();
    ASSERT_TRUE(unsized->image());
    EXPECT_EQ(unsized->image()->pixelSize(), (CGSize{250, 250}));
}

TEST_F(ImageLoadingTest, TextsThatAreNoWebAddressFetchNothing) {
    for (std::string text : {"", "not an address", "ftp://127.0.0.1/logo.png", "file:///etc/passwd",
                             "javascript:alert(1)", "https://"}) {
        auto view = std::make_shared<kestrova::platform::UIImageView>();
        view->setImage(kestrova::platform::UIImage::blank({9, 9}));
        loadImage(view, text, true);
        EXPECT_EQ(view->image(), nullptr) << text;
        EXPECT_EQ(view->backgroundColor(), std::nullopt) << text;
        EXPECT_EQ(pendingImageLoadsForTesting(), 0u) << text;
    }
    EXPECT_TRUE(sim().requests().empty());
}

TEST_F(ImageLoadingTest, AnOlderDownloadNeverReplacesANewerImage) {
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(view, url("/slow.png"), true);
    loadImage(view, url("/small.png"), true);
    waitForDownloads();  // both have ended, the slow one cancelled
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{1, 1}));
    EXPECT_LE(sim().requests("/slow.png").size(), 1u);
    EXPECT_EQ(imageCache().object(url("/slow.png")), nullptr);  // a stale result is dropped whole

    // A cached image given later wins as well, and so does a text that is no address.
    auto cached = kestrova::platform::UIImage::blank({7, 7}, "cached");
    imageCache().setObject(cached, url("/cached.png"));
    loadImage(view, url("/slow.png"), true);
    loadImage(view, url("/cached.png"), true);
    waitForDownloads();
    EXPECT_EQ(view->image(), cached);

    loadImage(view, url("/slow.png"), true);
    loadImage(view, "", true);
    waitForDownloads();
    EXPECT_EQ(view->image(), nullptr);
}

// A download holds no reference to its view: a view let go goes at once, on the main thread where
// it was let go, and its download is cancelled. One that ends all the same is not decoded for it.
TEST_F(ImageLoadingTest, AViewLetGoGoesAtOnceAndItsDownloadWithIt) {
    auto& decoder = kestrova::platform::ImageDecodeQueue::shared();
    decoder.holdForTesting(true);
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    std::weak_ptr<kestrova::platform::UIImageView> weak = view;
    // A reply that never ends: only the cancellation ends the download, however late the view goes.
    sim().script(
        "/endless.png",
        {.body = "x", .contentType = "image/png", .endless = true, .dripIntervalSeconds = 0.2});
    loadImage(view, url("/endless.png"), true);
    EXPECT_EQ(trackedImageViewsForTesting(), 1u);
    view.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(trackedImageViewsForTesting(), 0u);
    waitForDownloads();
    EXPECT_EQ(decoder.unfinishedForTesting(), 0u) << "the image went to the decoder";
    EXPECT_EQ(imageCache().object(url("/endless.png")), nullptr);

    // Let go once downloaded and waiting for the decoder: dropped there undecoded.
    view = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(view, url("/small.png"), true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return decoder.unfinishedForTesting() == 1; }, 10));
    view.reset();
    decoder.holdForTesting(false);
    waitForDownloads();
    EXPECT_EQ(imageCache().object(url("/small.png")), nullptr);
}

// Between two tests the main queue's work is dropped, the ends of downloads among it. A download
// whose end was dropped is over all the same: it once stayed pending for ever, and every later wait
// for downloads waited in vain.
TEST_F(ImageLoadingTest, ADownloadWhoseEndIsDroppedIsOver) {
    // Drops the main queue's work, none of it run, until no download is pending (10 s at most).
    const auto droppedUntilOver = [] {
        for (int i = 0; i < 1000; ++i) {
            resetForTesting(RunLoop::main());
            if (pendingImageLoadsForTesting() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    auto kept = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(kept, url("/small.png"), true);  // downloaded and decoded
    auto letGo = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(letGo, url("/slow.png"), true);
    letGo.reset();  // cancelled
    EXPECT_TRUE(droppedUntilOver());
    EXPECT_EQ(kept->image(), nullptr);
}

// Each server takes six connections of the image session at most. Logos that no view wants any
// more, superseded or let go, give theirs back at once: they once held them until their server
// answered (up to the 20 s deadline), and the next logos waited for them.
TEST_F(ImageLoadingTest, ADownloadNoViewWantsFreesItsConnection) {
    sim().script("/stuck.png",
                 {.status = 200, .body = kSmallPNG, .delaySeconds = 3, .contentType = "image/png"});
    std::vector<std::shared_ptr<kestrova::platform::UIImageView>> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(std::make_shared<kestrova::platform::UIImageView>());
        loadImage(views.back(), url("/stuck.png"), true);
    }
    ASSERT_TRUE(
        RunLoop::main().runUntil([] { return sim().requests("/stuck.png").size() == 6; }, 10));
    loadImage(views[0], url("/small.png"), true);  // given another image
    loadImage(views[1], "", true);                 // given none
    views.resize(2);                               // the other four let go
    auto next = std::make_shared<kestrova::platform::UIImageView>();
    const auto started = std::chrono::steady_clock::now();
    loadImage(next, url("/large.png"), true);
    waitForDownloads();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), test_support::allowingForSanitizers(2.0))
        << "the next logo waited for a connection";
    EXPECT_EQ(sizeOf(*next), (kestrova::platform::CGSize{2, 3}));
    EXPECT_EQ(sizeOf(*views[0]), (kestrova::platform::CGSize{1, 1}));
    EXPECT_EQ(views[1]->image(), nullptr);
    EXPECT_EQ(trackedImageViewsForTesting(), 0u);
}

// Images load through the connections of the library's exchanges and pages: the page that follows
// a server's logos goes on a connection the logos kept (no new connection, no new handshake).
TEST_F(ImageLoadingTest, APageAfterTheLogosGoesOnAConnectionTheyKept) {
    auto logo = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(logo, url("/small.png"), true);
    waitForDownloads();
    ASSERT_EQ(sizeOf(*logo), (kestrova::platform::CGSize{1, 1}));

    bool answered = false;
    auto page = kestrova::platform::URLSession::shared().dataTask(
        kestrova::platform::URLRequest(*kestrova::platform::URL::make(url("/missing.png"))),
        [&answered](std::optional<kestrova::platform::Data>,
                    std::optional<kestrova::platform::HTTPURLResponse>,
                    std::optional<kestrova::platform::URLError>) {
            kestrova::platform::DispatchQueue::main().async([&answered] { answered = true; });
        });
    page->resume();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 10));
    const auto logos = sim().requests("/small.png");
    const auto pages = sim().requests("/missing.png");
    ASSERT_EQ(logos.size(), 1u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].clientPort, logos[0].clientPort) << "the page opened a connection of its own";
}

// Images that the server holds never keep an exchange waiting for a connection to it: at most six
// load at once (the others wait their turn, and start as those end), whatever number is asked for.
TEST_F(ImageLoadingTest, HeldImagesKeepNoExchangeWaiting) {
    sim().script("/held.png", {.status = 200, .body = kSmallPNG, .heldUntilCleared = true,
                               .contentType = "image/png"});
    std::vector<std::shared_ptr<kestrova::platform::UIImageView>> views;
    for (int i = 0; i < 9; ++i) {
        views.push_back(std::make_shared<kestrova::platform::UIImageView>());
        loadImage(views.back(), url("/held.png"), false);
    }
    ASSERT_TRUE(
        RunLoop::main().runUntil([] { return sim().requests("/held.png").size() == 6; }, 10));

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(anExchangeIsAnswered());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), test_support::allowingForSanitizers(2.0))
        << "the exchange waited behind the images";
    EXPECT_EQ(sim().requests("/held.png").size(), 6u) << "more than six images at once";

    // Released, the six end and the three that waited go.
    sim().clearScripts();
    waitForDownloads();
    EXPECT_EQ(sim().requests("/held.png").size(), 9u);
    EXPECT_EQ(ImageTurn::runningForTesting(), 0u);
    EXPECT_EQ(ImageTurn::waitingForTesting(), 0u);
}

// An image waiting for the decoder, or being decoded, holds up no exchange: the network thread
// never decodes. Logos wait their turn at the one decoder and then arrive in order.
TEST_F(ImageLoadingTest, ImagesWaitingForTheDecoderHoldUpNoExchange) {
    auto& decoder = kestrova::platform::ImageDecodeQueue::shared();
    decoder.holdForTesting(true);
    auto first = std::make_shared<kestrova::platform::UIImageView>();
    auto second = std::make_shared<kestrova::platform::UIImageView>();
    loadImage(first, url("/large.png"), true);
    loadImage(second, url("/small.png"), true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return decoder.unfinishedForTesting() == 2; }, 10));

    ASSERT_TRUE(anExchangeIsAnswered());
    EXPECT_EQ(first->image(), nullptr);
    EXPECT_EQ(pendingImageLoadsForTesting(), 2u);

    decoder.holdForTesting(false);
    waitForDownloads();
    EXPECT_EQ(sizeOf(*first), (kestrova::platform::CGSize{2, 3}));
    EXPECT_EQ(sizeOf(*second), (kestrova::platform::CGSize{1, 1}));
}

// The platform refuses clear text by default: an http logo is neither fetched nor decoded (anyone
// on the path could choose the bytes). The view is left as after a failed download.
TEST_F(ImageLoadingTest, AnImageOverClearTextIsRefusedWithoutAConnection) {
    test_support::PlainHTTPServer server({}, {200, "", kSmallPNG, "image/png"});
    auto view = std::make_shared<kestrova::platform::UIImageView>();
    view->setImage(kestrova::platform::UIImage::blank({9, 9}));
    loadImage(view, server.url("/logo.png"), true);
    EXPECT_EQ(pendingImageLoadsForTesting(), 0u);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->backgroundColor(), kPlaceholder);
    EXPECT_EQ(imageCache().object(server.url("/logo.png")), nullptr);
    EXPECT_EQ(server.connections(), 0);

    // The same image over https is shown.
    sim().script("/logo.png", {.status = 200, .body = kSmallPNG, .contentType = "image/png"});
    loadImage(view, url("/logo.png"), true);
    waitForDownloads();
    EXPECT_EQ(sizeOf(*view), (kestrova::platform::CGSize{1, 1}));
}

// Calls that end at once leave nothing behind, whatever the number of views that stay alive (each
// call once walked and kept a record of every view, which made a long list quadratic).
TEST_F(ImageLoadingTest, OnlyDownloadsInFlightAreRemembered) {
    imageCache().setObject(kestrova::platform::UIImage::blank({5, 5}), url("/cached.png"));
    std::vector<std::shared_ptr<kestrova::platform::UIImageView>> views;
    for (int i = 0; i < 1000; ++i) {
        views.push_back(std::make_shared<kestrova::platform::UIImageView>());
        loadImage(views.back(), i % 2 ? url("/cached.png") : "not an address", true);
    }
    EXPECT_EQ(trackedImageViewsForTesting(), 0u);

    loadImage(views[0], url("/slow.png"), true);
    loadImage(views[1], url("/small.png"), true);
    EXPECT_EQ(trackedImageViewsForTesting(), 2u);
    loadImage(views[0], url("/cached.png"), true);  // takes over from the slow download
    EXPECT_EQ(trackedImageViewsForTesting(), 1u);
    waitForDownloads();
    EXPECT_EQ(trackedImageViewsForTesting(), 0u);
    EXPECT_EQ(sizeOf(*views[0]), (kestrova::platform::CGSize{5, 5}));
    EXPECT_EQ(sizeOf(*views[1]), (kestrova::platform::CGSize{1, 1}));
}

}  // namespace
}  // namespace kestrova
