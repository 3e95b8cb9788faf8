// Offers whose descriptions are long runs of markup that never closes (the shape a fuzzer found:
// "<p><b>5% off " over and over). A whole checkout that opens the offers screen, chooses an offer
// and pays takes at most twice as long as the same checkout with the usual offers, and the long
// offers cost the screens' thread no more than a frame each.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "support/Sanitizers.h"

namespace kestrova::e2e {
namespace {

// One frame of the screen's refresh (60 per second).
constexpr double kFrame = 1.0 / 60;

double secondsOn(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Cost {
    double seconds = 0;        // from the start to the host's call
    double screensThread = 0;  // processor time of the screens' thread (this one)
};

// The offers as the simulator has them, or each with a description of `kb` KB of unclosed tags.
void describeOffers(std::vector<gateway_sim::Offer>& offers, std::size_t kb) {
    for (auto& offer : offers) {
        if (kb == 0) continue;
        offer.description.clear();
        while (offer.description.size() < kb * 1000) offer.description += "<p><b>5% off ";
    }
}

class LongOfferDescriptionsTest : public CheckoutTest {
protected:
    // A card checkout, from a clean host, that chooses the first offer on the offers screen while
    // the offers carry descriptions of `kb` KB (0: the usual ones); what it cost.
    Cost offerCheckout(std::size_t kb) {
        startAfresh();
        sim().configure([kb](gateway_sim::SimulatorConfig& c) { describeOffers(c.offers, kb); });
        demo::CheckoutOptions options;
        options.path = demo::Path::Offer;
        const Cost before{secondsOn(CLOCK_MONOTONIC), secondsOn(CLOCK_THREAD_CPUTIME_ID)};
        const CheckoutOutcome outcome = run(options);
        const Cost spent{secondsOn(CLOCK_MONOTONIC) - before.seconds,
                         secondsOn(CLOCK_THREAD_CPUTIME_ID) - before.screensThread};
        expectSimulatorsTransaction(outcome, "VALID", "City Bank");
        EXPECT_TRUE(screensClosed());
        expectShownInOrder({"taps the offers button", "[Offers]", "10% off with City Bank VISA",
                            "chooses the offer \"10% off with City Bank VISA\"",
                            "offer: 10% off with City Bank VISA", "taps \" PAY 1350.00\"",
                            "card_no: 411111XXXXXX1111"});
        return spent;
    }
};

TEST_F(LongOfferDescriptionsTest, ACheckoutWithTwoLongOffersTakesAtMostTwiceAPlainOne) {
    offerCheckout(0);  // what the first checkout of a process pays once
    // Plain and long checkouts take turns, so that a busy machine weighs on each alike, and each
    // counts at the least it took (which tells the code's cost apart from the machine's load).
    const std::size_t sizes[] = {0, 52, 104};
    Cost least[3] = {{1e9, 1e9}, {1e9, 1e9}, {1e9, 1e9}};
    for (int round = 0; round < 5; ++round) {
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::to_string(sizes[k]) + " KB descriptions");
            const Cost cost = offerCheckout(sizes[k]);
            least[k].seconds = std::min(least[k].seconds, cost.seconds);
            least[k].screensThread = std::min(least[k].screensThread, cost.screensThread);
        }
    }
    const Cost& plain = least[0];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string name = sizes[k] ? std::to_string(sizes[k]) + "kb_" : "plain_";
        RecordProperty(name + "ms", std::to_string(least[k].seconds * 1000));
        RecordProperty(name + "screens_thread_ms", std::to_string(least[k].screensThread * 1000));
    }
    for (std::size_t k = 1; k < 3; ++k) {
        SCOPED_TRACE(std::to_string(sizes[k]) + " KB descriptions");
        // (What the long offers add is bounded by a plain checkout, widened for the sanitizers
        // as every time bound: their checks slow the reader's code more than the rest.)
        EXPECT_LE(least[k].seconds - plain.seconds,
                  test_support::allowingForSanitizers(plain.seconds))
            << least[k].seconds * 1000 << " ms with two long descriptions, "
            << plain.seconds * 1000 << " ms with the usual offers";
        // No offer holds the screens' thread past a frame.
        EXPECT_LE(least[k].screensThread - plain.screensThread,
                  test_support::allowingForSanitizers(2 * kFrame))
            << "the screens' thread: " << least[k].screensThread * 1000
            << " ms with two long descriptions, " << plain.screensThread * 1000
            << " ms with the usual offers";
    }
}

}  // namespace
}  // namespace kestrova::e2e
