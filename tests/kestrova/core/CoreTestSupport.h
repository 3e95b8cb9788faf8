/*
 * Brings the process-wide state that the core and UI tests touch to a known start before each test
 * and puts it back afterwards. WindowTest stacks on CoreTest: it runs the base SetUp first and the
 * base TearDown last, so the window lives wholly inside the time the data directory and manual
 * clock are in place. A further fixture that overrides either method must call the one it
 * replaces, because gtest runs only the most derived override. FixedMeasurer gives constant text
 * metrics to tests that check layout.
 */
#pragma once
// A fixture for the core tests: a fresh data directory (user defaults, keychain), the manual
// clock, and the process-wide handlers put back to their first-use state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace kestrova::testing {

inline void resetHandlers() {
    resetHandlersForTesting();
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = test_support::useFreshDataDirectory("kestrova-core");
        // A fatal failure here ends SetUp, and gtest then skips the test body but still runs
        // TearDown, so TearDown has to cope with an empty dataDir_.
        ASSERT_FALSE(dataDir_.empty());
        kestrova::platform::Keychain::shared().setWritesFailForTesting(false);
        kestrova::platform::RunLoop::main().useManualClock();
        resetHandlers();
    }

    void TearDown() override {
        resetHandlers();
        resetForTesting(kestrova::platform::RunLoop::main());
        kestrova::platform::RunLoop::main().useSteadyClock();
        kestrova::platform::Keychain::shared().setWritesFailForTesting(false);
        kestrova::platform::DataDirectory::set("");
        // With an error_code, remove_all reports a failure instead of throwing, so a directory
        // that can't be deleted doesn't fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }

    std::string dataDir_;
};

}  // namespace kestrova::testing

#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::testing {

// A key window of the main screen's size with a plain root controller on screen.
class WindowTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        resetForTesting(kestrova::platform::UIApplication::shared());
        resetForTesting(kestrova::platform::UIScreen::main());
        kestrova::platform::UIView::clearRecordedAnimations();
        window = std::make_shared<kestrova::platform::UIWindow>();
        root = std::make_shared<kestrova::platform::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        kestrova::platform::RunLoop::main().drain();
    }

    void TearDown() override {
        // Queued work runs while window and root are still held, before the state it may use is
        // reset.
        kestrova::platform::RunLoop::main().drain();
        kestrova::platform::TextMetrics::reset();
        kestrova::platform::UIView::clearRecordedAnimations();
        resetForTesting(kestrova::platform::UIApplication::shared());
        resetForTesting(kestrova::platform::UIScreen::main());
        root.reset();
        window.reset();
        CoreTest::TearDown();
    }

    std::shared_ptr<kestrova::platform::UIWindow> window;
    std::shared_ptr<kestrova::platform::UIViewController> root;
};

// Every character 10 points wide, every line 17 points high: text sizes are easy to reckon.
class FixedMeasurer : public kestrova::platform::TextMeasurer {
public:
    // The width counts code points, not visible letters: a combining vowel sign adds another 10.
    kestrova::platform::CGFloat advance(char32_t,
                                        const kestrova::platform::UIFont&) const override {
        return 10;
    }
    kestrova::platform::CGFloat lineHeight(const kestrova::platform::UIFont&) const override {
        return 17;
    }
};

}  // namespace kestrova::testing
