// Gateway logos on the tiles, downloaded from the gateway simulator over loopback TLS: logos as
// services ship them show, held at the tile's size; a tile whose logo cannot be shown shows the
// gateway's name; a tile reused for another gateway keeps the newer gateway's logo whatever order
// the downloads finish in, and a logo downloaded once is shown at once from the cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GatewaysTestSupport.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/gateways/GatewayOptionCell.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/OtherCardsView.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "support/ImageEncoders.h"
#include "support/ImageFixtures.h"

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
    // The gateway's name, as the tile shows it to the customer (none when it shows no such text).
    static bool showsName(const std::shared_ptr<kestrova::platform::UICollectionViewCell>& tile,
                          const std::string& name) {
        return kestrova::platform::automation::findViewWithText(name, tile) != nullptr;
    }
    void scrollTo(const MobilePaymentViewController& page, double y) {
        page.mobilePaymentOptionsCollectionView()->setContentOffset(
            kestrova::platform::CGPoint{0, y}, false);
        kestrova::platform::RunLoop::main()
            .drain();  // the scroll settles; the logos still on their way
    }
};

// Logos as services ship them (PNG with alpha or a palette, JPEG baseline and progressive, an
// animated GIF; 200 to 1024 pixels a side) were refused past 512 pixels a side, 131,072 pixels or
// 64 KiB, and their tiles left grey. Each shows, held at its tile's size (the logo's box of 85
// points at the screen's scale of 2), and the gateway's name gives way to it.
TEST_F(GatewayLogoTest, LogosServicesShipShowInTheirTilesAtTheTilesSize) {
    using test_support::LogoPNG;
    const std::vector<std::pair<std::string, std::string>> logos = {
        {"/logos/alpha-1024.png", test_support::encodedLogoPNG(1024, 1024, LogoPNG::rgba)},
        {"/logos/alpha-600x200.png", test_support::encodedLogoPNG(600, 200, LogoPNG::rgba)},
        {"/logos/palette-512.png", test_support::encodedLogoPNG(512, 512, LogoPNG::palette)},
        {"/logos/photo-200.png", test_support::encodedLogoPNG(200, 200, LogoPNG::photo)},
        {"/logos/progressive-1024.jpg", test_support::encodedLogoJPEG(1024, 1024, true)},
        {"/logos/baseline-400.jpg", test_support::encodedLogoJPEG(400, 400, false)},
        {"/logos/animated-512.gif", test_support::encodedLogoGIF(512, 512, 3)},
    };
    std::vector<Desc> list;
    for (const auto& [path, bytes] : logos) {
        sim().script(path, {.status = 200, .body = bytes});
        list.push_back(gateway("bank " + path, "mobilebanking", url(path)));
    }
    dataHandler().mobileBankingGW = gatewayEntries(list);
    auto page = std::make_shared<MobilePaymentViewController>();
    showPage(page, CGRect{0, 0, 375, 600});
    waitForLogos();
    const auto& grid = page->mobilePaymentOptionsCollectionView();
    for (std::size_t i = 0; i < logos.size(); ++i) {
        SCOPED_TRACE(logos[i].first);
        const auto tile = tileAt<MobilePaymentOptionCell>(grid, static_cast<int>(i));
        ASSERT_TRUE(tile);
        const auto& logo = tile->paymentOptionIconImageView();
        ASSERT_TRUE(logo->image()) << "the tile shows no logo";
        EXPECT_FALSE(showsName(tile, std::string(*list[i].name))) << "the name shows over the logo";
        const double box = std::ceil(logo->bounds().width() * 2);  // 85.17 points at the scale of 2
        EXPECT_LE(logo->image()->pixelSize().width, box);
        EXPECT_LE(logo->image()->pixelSize().height, box);
        EXPECT_EQ(logo->image()->pixels().size(),
                  static_cast<std::size_t>(logo->image()->pixelSize().width *
                                           logo->image()->pixelSize().height * 4));
    }
}

// A tile showed only its logo: one that could not be shown (no address, clear text, a failed
// download, an error page, an SVG or WebP, an image refused or cut short) left a grey box, and
// the customer could not tell those gateways apart. Each shows the gateway's name; so does a tile
// whose logo is still on its way, until it comes.
TEST_F(GatewayLogoTest, ATileWhoseLogoCannotBeShownShowsTheGatewaysName) {
    const std::string png = test_support::encodedLogoPNG(300, 300, test_support::LogoPNG::rgba);
    std::string huge = png;
    huge.replace(16, 8, std::string("\x00\x00\x3e\x80\x00\x00\x3e\x80", 8));  // 16000 x 16000
    sim().script(
        "/logos/error.html",
        {.status = 404, .body = "<html><body>Not Found</body></html>", .contentType = "text/html"});
    sim().script("/logos/logo.svg",
                 {.status = 200,
                  .body = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
                          "<circle cx=\"32\" cy=\"32\" r=\"20\"/></svg>",
                  .contentType = "image/svg+xml"});
    sim().script("/logos/logo.webp",
                 {.status = 200,
                  .body = std::string("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20) +
                          std::string(24, '\x10'),
                  .contentType = "image/webp"});
    sim().script("/logos/huge.png", {.status = 200, .body = huge, .contentType = "image/png"});
    sim().script(
        "/logos/cut.png",
        {.status = 200, .body = png.substr(0, png.size() / 2), .contentType = "image/png"});
    sim().script("/logos/dropped.png", {.dropConnection = true});
    sim().script("/logos/fine.png", {.status = 200, .body = png, .contentType = "image/png"});
    const std::vector<Desc> list = {
        gateway("bKash", "mobilebanking", std::nullopt),
        gateway("Nagad", "mobilebanking", ""),
        gateway("Rocket", "mobilebanking", "not an address"),
        gateway("Upay", "mobilebanking", "http://127.0.0.1:1/logos/fine.png"),
        gateway("City Touch", "mobilebanking", url("/logos/error.html")),
        gateway("DBBL Nexus", "mobilebanking", url("/logos/logo.svg")),
        gateway("EBL Skybanking", "mobilebanking", url("/logos/logo.webp")),
        gateway("Tap", "mobilebanking", url("/logos/huge.png")),
        gateway("OK Wallet", "mobilebanking", url("/logos/cut.png")),
        gateway("mCash", "mobilebanking", url("/logos/dropped.png")),
        gateway("Slow Bank", "mobilebanking", url("/logos/slow.png")),
        gateway("Fine Bank", "mobilebanking", url("/logos/fine.png")),
    };
    dataHandler().mobileBankingGW = gatewayEntries(list);
    auto page = std::make_shared<MobilePaymentViewController>();
    showPage(page, CGRect{0, 0, 375, 600});
    const auto& grid = page->mobilePaymentOptionsCollectionView();
    const auto slow = tileAt<MobilePaymentOptionCell>(grid, 10);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(showsName(slow, "Slow Bank")) << "while its logo is on its way";

    waitForLogos();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string name(*list[i].name);
        SCOPED_TRACE(name);
        const auto tile = tileAt<MobilePaymentOptionCell>(grid, static_cast<int>(i));
        ASSERT_TRUE(tile);
        const bool shown = name == "Slow Bank" || name == "Fine Bank";
        EXPECT_EQ(tile->paymentOptionIconImageView()->image() != nullptr, shown);
        EXPECT_EQ(showsName(tile, name), !shown);
    }

    // A tile handed out again for another gateway shows that gateway's name, not the last one's.
    dataHandler().mobileBankingGW = gatewayEntries({gateway("Later Bank", "mobilebanking", "")});
    grid->reloadData();
    kestrova::platform::RunLoop::main().drain();
    const auto reused = tileAt<MobilePaymentOptionCell>(grid, 0);
    ASSERT_TRUE(reused);
    EXPECT_TRUE(showsName(reused, "Later Bank"));
    EXPECT_FALSE(showsName(reused, "bKash"));
}

// The other-card grid's tiles, whose logo fills the tile, show the name the same way.
TEST_F(GatewayLogoTest, AnOtherCardTileWithoutALogoShowsTheGatewaysName) {
    dataHandler().otherCardsGW =
        gatewayEntries({gateway("Bank Asia", "othercards", url("/logos/error-page")),
                        gateway("Prime Bank", "othercards", url("/logos/fast.png"))});
    sim().script("/logos/error-page", {.status = 500, .body = "<html>Error</html>"});
    auto view = OtherCardsView::make(CGRect{0, 0, 375, 500});
    host()->view()->addSubview(view);
    view->layoutIfNeeded();
    kestrova::platform::RunLoop::main().drain();
    waitForLogos();
    const auto& grid = view->otherCardOptionsCollectionView();
    const auto failed = tileAt<OtherCardOptionCell>(grid, 0);
    const auto shown = tileAt<OtherCardOptionCell>(grid, 1);
    ASSERT_TRUE(failed && shown);
    EXPECT_EQ(failed->otherCardOptionIconImageView()->image(), nullptr);
    EXPECT_TRUE(showsName(failed, "Bank Asia"));
    EXPECT_TRUE(shown->otherCardOptionIconImageView()->image());
    EXPECT_FALSE(showsName(shown, "Prime Bank"));
}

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
