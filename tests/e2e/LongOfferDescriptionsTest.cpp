// Offers whose descriptions are long runs of markup that never closes (the shape a fuzzer found:
// "<p><b>5% off " over and over). A whole checkout that opens the offers screen, chooses an offer
// and pays reads of the long descriptions no more than the offers screen's bound on each, and lays
// out at most twice what the same checkout with the usual offers does. (The time such checkouts
// take is the checkout benchmark's offer lines.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/uikit/UIKitTesting.h"

namespace kestrova::e2e {
namespace {

using platform::TextWorkForTesting;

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
    // the offers carry descriptions of `kb` KB (0: the usual ones); the text work it did.
    TextWorkForTesting offerCheckout(std::size_t kb) {
        startAfresh();
        sim().configure([kb](gateway_sim::SimulatorConfig& c) { describeOffers(c.offers, kb); });
        demo::CheckoutOptions options;
        options.path = demo::Path::Offer;
        platform::resetTextWorkForTesting();
        const CheckoutOutcome outcome = run(options);
        const TextWorkForTesting spent = platform::textWorkForTesting();
        expectSimulatorsTransaction(outcome, "VALID", "City Bank");
        EXPECT_TRUE(screensClosed());
        expectShownInOrder({"taps the offers button", "[Offers]", "10% off with City Bank VISA",
                            "chooses the offer \"10% off with City Bank VISA\"",
                            "offer: 10% off with City Bank VISA", "taps \" PAY 1350.00\"",
                            "card_no: 411111XXXXXX1111"});
        return spent;
    }
};

TEST_F(LongOfferDescriptionsTest,
       ACheckoutWithTwoLongOffersDoesNoMoreThanTheBoundOfTextWorkOnThem) {
    const TextWorkForTesting plain = offerCheckout(0);
    for (const std::size_t kb : {52, 104}) {
        SCOPED_TRACE(std::to_string(kb) + " KB descriptions");
        const TextWorkForTesting work = offerCheckout(kb);
        // The two offers' descriptions, each read once and at most up to the bound.
        EXPECT_LE(work.htmlBytesRead,
                  plain.htmlBytesRead + 2 * OffersViewController::descriptionLimit)
            << "of " << 2 * kb * 1000 << " bytes of descriptions";
        // Their rows show a few lines, as the usual offers' rows do: the checkout lays out at most
        // twice what it lays out with the usual offers (a layout of the whole descriptions would
        // measure hundreds of times more).
        EXPECT_LE(work.charactersMeasured, 2 * plain.charactersMeasured);
    }
}

}  // namespace
}  // namespace kestrova::e2e
