#pragma once
// A fixture for the offers, support and help screens: a fresh UI with a host controller on screen
// (the manual clock), a fresh data directory, the handlers at their first-use state with the
// theme's two colours set, and the support settings and the device model put back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "kestrova/core/CoreTestSupport.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/info/InfoTesting.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/uikit/UIColor.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::platform {
// Readable rectangles in failure messages.
inline void PrintTo(const CGRect& r, std::ostream* os) {
    *os << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
}
}  // namespace kestrova::platform

namespace kestrova::testing {

inline const kestrova::platform::UIColor kPrimary{1, 0.4, 0.8, 1};
inline const kestrova::platform::UIColor kActive{0.8, 0, 0.6, 1};

class InfoScreenTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        dataDir_ = test_support::useFreshDataDirectory("kestrova-info");
        ASSERT_FALSE(dataDir_.empty());
        test_support::UIKitTest::SetUp();
        resetHandlers();
        uiHandler().colorStore.primary_color = kPrimary;
        uiHandler().colorStore.active_color = kActive;
        savedSettings_ = Settings::shared();
        setDeviceModelNameForTesting("iPhone XR");
    }

    void TearDown() override {
        setDeviceModelNameForTesting(std::nullopt);
        Settings::shared() = savedSettings_;
        resetHandlers();
        test_support::UIKitTest::TearDown();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    // Presents `screen` from the host as the payment screen does (modally, animated) and lets the
    // transition end.
    void present(const std::shared_ptr<kestrova::platform::UIViewController>& screen) {
        host()->present(screen, true);
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        ASSERT_EQ(host()->presentedViewController(), screen) << test_support::dumpViewTree();
    }

private:
    std::string dataDir_;
    Settings savedSettings_;
};

}  // namespace kestrova::testing
