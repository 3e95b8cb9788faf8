#pragma once
// A fixture for the core tests: a fresh data directory (user defaults, keychain), the manual
// clock, and the process-wide handlers put back to their first-use state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace kestrova::testing {

inline void resetHandlers() {
    resetHandlersForTesting();
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = test_support::useFreshDataDirectory("kestrova-core");
        ASSERT_FALSE(dataDir_.empty());
        platform::Keychain::shared().setWritesFailForTesting(false);
        platform::RunLoop::main().useManualClock();
        resetHandlers();
    }

    void TearDown() override {
        resetHandlers();
        platform::RunLoop::main().reset();
        platform::RunLoop::main().useSteadyClock();
        platform::Keychain::shared().setWritesFailForTesting(false);
        platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    std::string dataDir_;
};

}  // namespace kestrova::testing

#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace kestrova::testing {

// A key window of the main screen's size with a plain root controller on screen.
class WindowTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::UIApplication::shared().resetForTesting();
        platform::UIScreen::main().resetForTesting();
        platform::UIView::clearRecordedAnimations();
        window = std::make_shared<platform::UIWindow>();
        root = std::make_shared<platform::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        platform::RunLoop::main().drain();
    }

    void TearDown() override {
        platform::RunLoop::main().drain();
        platform::TextMetrics::reset();
        platform::UIView::clearRecordedAnimations();
        platform::UIApplication::shared().resetForTesting();
        platform::UIScreen::main().resetForTesting();
        root.reset();
        window.reset();
        CoreTest::TearDown();
    }

    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> root;
};

// Every character 10 points wide, every line 17 points high: text sizes are easy to reckon.
class FixedMeasurer : public platform::TextMeasurer {
public:
    platform::CGFloat advance(char32_t, const platform::UIFont&) const override { return 10; }
    platform::CGFloat lineHeight(const platform::UIFont&) const override { return 17; }
};

}  // namespace kestrova::testing
