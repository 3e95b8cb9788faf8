// Gateway logos on the tiles, downloaded from the gateway simulator over loopback TLS: a tile
// reused for another gateway keeps the newer gateway's logo whatever order the downloads finish
// in, and a logo downloaded once is shown at once from the cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova::gateways_test {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::CGSize;

const CGSize kSlowLogo{2, 3};
const CGSize kFastLogo{1, 1};

class GatewayLogoTest : public kestrova::testing::DownloadSimulatorSuite<GatewaysTest> {
protected:
    void SetUp() override {
        GatewaysTest::SetUp();
        sim().clearScripts();
        sim().clearRequests();
        sim().script(
            "/logos/slow.png",
            {.status = 200, .body = kLargePNG, .delaySeconds = 0.4, .contentType = "image/png"});
        sim().script("/logos/fast.png",
                     {.status = 200, .body = kSmallPNG, .contentType = "image/png"});
    }
    void TearDown() override {
        waitForLogos();
        GatewaysTest::TearDown();
    }

    static std::string url(const std::string& path) {
        return sim().baseURL(gateway_sim::Host::Sandbox) + path;
    }
    static void waitForLogos() {
        ASSERT_TRUE(kestrova::platform::RunLoop::main().runUntil(
            [] { return pendingImageLoadsForTesting() == 0; }, 10));
    }
    static CGSize logoSize(const PaymentOptionCell& tile) {
        const auto& image = tile.paymentOptionIconImageView()->image();
        return image ? image->size() : CGSize{-1, -1};
    }
    void scrollTo(const MobilePaymentViewController& page, double y) {
        page.mobilePaymentOptionsCollectionView()->setContentOffset(
            kestrova::platform::CGPoint{0, y}, false);
        kestrova::platform::RunLoop::main()
            .drain();  // the scroll settles; the logos still on their way
    }
};

TEST_F(GatewayLogoTest, AReusedTileKeepsTheNewerGatewaysLogoWhateverFinishesLast) {
    // Rows of 121.67: a page 250 high shows the first two rows (items 0–5), whose logos are slow;
    // the next two rows (items 6–11) have a fast logo.
    std::vector<Desc> list;
    for (int i = 0; i < 12; ++i)
        list.push_back(gateway("g" + std::to_string(i), "mobilebanking",
                               url(i < 6 ? "/logos/slow.png" : "/logos/fast.png")));
    dataHandler().mobileBankingGW = gatewayEntries(list);
    auto page = std::make_shared<MobilePaymentViewController>();
    showPage(page, CGRect{0, 0, 375, 250});
    const auto& grid = page->mobilePaymentOptionsCollectionView();
    std::vector<kestrova::platform::UICollectionViewCell*> firstTiles;
    for (int i = 0; i < 6; ++i) {
        auto tile = tileAt<MobilePaymentOptionCell>(grid, i);
        ASSERT_TRUE(tile) << i;
        EXPECT_EQ(tile->paymentOptionIconImageView()->image(), nullptr);
        firstTiles.push_back(tile.get());
    }
    ASSERT_EQ(pendingImageLoadsForTesting(), 6u);

    // Scrolled on before the slow logos have come: the same tiles now show items 6–11.
    scrollTo(*page, 255);
    for (int i = 6; i < 12; ++i) {
        auto tile = tileAt<MobilePaymentOptionCell>(grid, i);
        ASSERT_TRUE(tile) << i;
        EXPECT_NE(std::find(firstTiles.begin(), firstTiles.end(), tile.get()), firstTiles.end())
            << "reused " << i;
    }
    // The slow logos no tile wants any more are cancelled (some may have reached the server, and
    // one that answers all the same is dropped); the fast ones show.
    waitForLogos();
    EXPECT_LE(sim().requests("/logos/slow.png").size(), 6u);
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(logoSize(*tileAt<MobilePaymentOptionCell>(grid, i)), kFastLogo) << i;

    // Back at the top the first gateways get their own logo.
    scrollTo(*page, 0);
    waitForLogos();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(logoSize(*tileAt<MobilePaymentOptionCell>(grid, i)), kSlowLogo) << i;

    // A logo downloaded once shows at once, without another request.
    const auto fastRequests = sim().requests("/logos/fast.png").size();
    scrollTo(*page, 255);
    EXPECT_EQ(pendingImageLoadsForTesting(), 0u);
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(logoSize(*tileAt<MobilePaymentOptionCell>(grid, i)), kFastLogo) << i;
    EXPECT_EQ(sim().requests("/logos/fast.png").size(), fastRequests);
}

TEST_F(GatewayLogoTest, ATileWithoutAUsableLogoAsksForNothing) {
    Desc noLogo = gateway("none", "mobilebanking", std::nullopt);
    dataHandler().mobileBankingGW =
        gatewayEntries({noLogo, gateway("blank", "mobilebanking", ""),
                        gateway("odd", "mobilebanking", "not a url"),
                        gateway("fine", "mobilebanking", url("/logos/fast.png"))});
    auto page = std::make_shared<MobilePaymentViewController>();
    showPage(page, CGRect{0, 0, 375, 600});
    waitForLogos();
    const auto& grid = page->mobilePaymentOptionsCollectionView();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tileAt<MobilePaymentOptionCell>(grid, i)->paymentOptionIconImageView()->image(),
                  nullptr);
    EXPECT_EQ(logoSize(*tileAt<MobilePaymentOptionCell>(grid, 3)), kFastLogo);
    EXPECT_EQ(sim().requests().size(), 1u);
}

}  // namespace
}  // namespace kestrova::gateways_test
