#pragma once
// Shared pieces of the gateway-grid tests: a stand-in payment screen that records what the grids
// report, gateway entries, and a fixture with a key window, a fresh data directory and the
// process-wide handlers in their first-use state.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/CoreTestSupport.h"
#include "kestrova/core/Delegates.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UICollectionView.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::gateways_test {

// The payment screen as far as the grids can see it. It records each call in order ("pay on",
// "pay off", "gateway <name>", "gateway none") and keeps the pay button's state as the payment
// screen would: enabled for true, or while an automatic choice is pending.
class RecordingPaymentScreen : public KestrovaPaymentDelegate {
public:
    std::vector<std::string> calls;
    bool payButtonEnabled = false;
    std::optional<Desc> selectedGateway;

    void setPayButtonEnabled(bool enabled) override {
        calls.push_back(enabled ? "pay on" : "pay off");
        payButtonEnabled = enabled || dataHandler().hasAnAutoSelection.value_or(false);
    }
    void setSelectedGateway(const std::optional<Desc>& gateway) override {
        calls.push_back("gateway " +
                        (gateway ? gateway->name.value_or("(no name)") : std::string("none")));
        selectedGateway = gateway;
    }
    void setPayButtonTitle(const std::string&, kestrova::platform::UIControl::State) override {}
    void setPaymentMethod(PaymentMethod) override {}
    void setPreviousPaymentMethod(PaymentMethod) override {}
    void applyOffer(const std::shared_ptr<DiscountList>&) override {}
    std::shared_ptr<DiscountList> currentOffer() override { return nullptr; }
    void removeOffer() override {}
    void layoutHeader(bool) override {}
    kestrova::platform::CGRect payButtonFrame() override { return {}; }
};

inline Desc gateway(const std::string& name, const std::string& type,
                    std::optional<std::string> logo = "") {
    Desc d;
    d.name = name;
    d.type = type;
    d.logo = std::move(logo);
    d.redirectGatewayURL = "https://pay.example/" + name;
    return d;
}

inline std::vector<std::string> names(const std::optional<std::vector<Desc>>& list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& d : *list)
            out.push_back(d.name.value_or("(no name)") + "/" + d.type.value_or("(no type)"));
    return out;
}

// The tile of `item` when the grid shows it, as the grid's tile class.
template <class Tile>
std::shared_ptr<Tile> tileAt(const std::shared_ptr<kestrova::platform::UICollectionView>& grid,
                             int item) {
    return std::dynamic_pointer_cast<Tile>(
        grid->cellForItem(kestrova::platform::IndexPath{item, 0}));
}

// A fixture with a key window, the handlers reset and a stand-in payment screen registered.
class GatewaysTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        test_support::UIKitTest::SetUp();
        dataDir_ = test_support::useFreshDataDirectory("kestrova-gateways");
        ASSERT_FALSE(dataDir_.empty());
        testing::resetHandlers();
        imageCache().removeAllObjects();
        payment = std::make_shared<RecordingPaymentScreen>();
        paymentHandler().paymentDelegate = payment;
    }

    void TearDown() override {
        testing::resetHandlers();
        imageCache().removeAllObjects();
        test_support::UIKitTest::TearDown();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    // Adds `page` as a child of the host screen with its view at `frame`, as the payment screen
    // puts its pages into its pager, and lets the window lay it out (the main queue runs; logos
    // that the page asked for are still on their way).
    void showPage(const std::shared_ptr<kestrova::platform::UIViewController>& page,
                  const kestrova::platform::CGRect& frame) {
        host()->addChild(page);
        page->view()->setFrame(frame);
        host()->view()->addSubview(page->view());
        page->didMove(host().get());
        kestrova::platform::RunLoop::main().drain();
    }

    std::shared_ptr<RecordingPaymentScreen> payment;

private:
    std::string dataDir_;
};

}  // namespace kestrova::gateways_test
