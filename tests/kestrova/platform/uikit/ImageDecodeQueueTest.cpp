// The one image decoder: work off the caller's thread, in order, each result once on the main
// queue; work no one wants any more and bytes past what the queue holds are never decoded.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "support/ImageFixtures.h"

using namespace kestrova::platform;

namespace {

// A slot larger than every image here: each is held whole.
const CGSize kSlot{100, 100};

class ImageDecodeQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        queue().holdForTesting(false);
        EXPECT_TRUE(
            RunLoop::main().runUntil([] { return queue().unfinishedForTesting() == 0; }, 10));
        RunLoop::main().drain();
    }

    static ImageDecodeQueue& queue() { return ImageDecodeQueue::shared(); }

    // Records each result on the main queue: the image's size, or "none".
    ImageDecodeQueue::Done record() {
        return [this](std::shared_ptr<UIImage> image) {
            EXPECT_TRUE(RunLoop::main().isMainThread());
            results.push_back(image ? std::to_string(static_cast<int>(image->size().width)) + "x" +
                                          std::to_string(static_cast<int>(image->size().height))
                                    : "none");
        };
    }

    std::vector<std::string> results;
};

TEST_F(ImageDecodeQueueTest, DecodesOffTheCallersThreadInOrderAndRepliesOnceOnTheMainQueue) {
    queue().holdForTesting(true);
    std::thread::id decodedOn;
    queue().decode(
        test_support::zeroPNG(3, 2, 8, 2), kSlot,
        [&] {
            decodedOn = std::this_thread::get_id();
            return true;
        },
        record());
    queue().decode("not an image", kSlot, nullptr, record());
    // No longer wanted when its turn comes: an image, yet never decoded.
    queue().decode(
        test_support::zeroPNG(5, 4, 8, 2), kSlot, [] { return false; }, record());
    queue().decode(test_support::gifDeclaring(7, 6), kSlot, nullptr, record());
    RunLoop::main().drain();
    EXPECT_TRUE(results.empty()) << "decoded while held";
    EXPECT_EQ(queue().unfinishedForTesting(), 4u);

    queue().holdForTesting(false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 4; }, 10));
    EXPECT_EQ(results, (std::vector<std::string>{"3x2", "none", "none", "7x6"}));
    EXPECT_NE(decodedOn, std::thread::id());
    EXPECT_NE(decodedOn, std::this_thread::get_id());
    EXPECT_TRUE(RunLoop::main().runUntil([] { return queue().unfinishedForTesting() == 0; }, 10));
    RunLoop::main().drain();
    EXPECT_EQ(results.size(), 4u) << "a result came twice";
}

// Bytes that would take what waits past the queue's bound are refused at once, undecoded; what
// fits still waits its turn.
TEST_F(ImageDecodeQueueTest, BytesPastWhatTheQueueHoldsAreRefusedAtOnce) {
    queue().holdForTesting(true);
    const std::size_t half = ImageDecodeQueue::maximumWaitingBytes / 2;
    queue().decode(test_support::zeroPNG(2, 2, 8, 2) + Data(half, 'x'), kSlot, nullptr, record());
    queue().decode(Data(half + 1, 'x'), kSlot, nullptr, record());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 1; }, 10));
    EXPECT_EQ(results, (std::vector<std::string>{"none"}));
    EXPECT_EQ(queue().unfinishedForTesting(), 1u);
    queue().decode(test_support::zeroPNG(4, 4, 8, 2), kSlot, nullptr, record());

    queue().holdForTesting(false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 3; }, 10));
    // The first is refused by the decoder itself: far more bytes than its pixels need.
    EXPECT_EQ(results, (std::vector<std::string>{"none", "none", "4x4"}));
}

}  // namespace
