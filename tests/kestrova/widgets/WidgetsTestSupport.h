#pragma once
// Shared helpers of the input-widget tests: a window to put widgets in (the keyboard and the focus
// need one), a fresh data directory for the language setting, and a recording code delegate.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "kestrova/widgets/WidgetsTesting.h"
#include "support/InputDriver.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace kestrova::testing {

class WidgetTest : public test_support::UIKitTest {
protected:
    void SetUp() override {
        dataDir_ = test_support::useFreshDataDirectory("kestrova-widgets");
        ASSERT_FALSE(dataDir_.empty());
        test_support::UIKitTest::SetUp();
        languageHandler().delegates.clear();
    }
    void TearDown() override {
        setCalendarYearSourceForTesting({});
        test_support::UIKitTest::TearDown();
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }
    // The host controller's root view, in the key window.
    std::shared_ptr<kestrova::platform::UIView> root() const { return host()->view(); }

private:
    std::string dataDir_;
};

// Records every call in order: "focus:0", "code:1234", "complete:true".
class RecordingOTPDelegate : public QelOTPViewDelegate {
public:
    std::vector<std::string> calls;
    std::function<bool(int)> focusAnswer = [](int) { return true; };
    bool completeAnswer = true;

    bool otpView(int shouldFocusFieldAt) override {
        calls.push_back("focus:" + std::to_string(shouldFocusFieldAt));
        return focusAnswer(shouldFocusFieldAt);
    }
    void otpView(const std::string& didEnterCode) override {
        calls.push_back("code:" + didEnterCode);
    }
    bool otpView(bool didCompleteEntry) override {
        calls.push_back(std::string("complete:") + (didCompleteEntry ? "true" : "false"));
        return completeAnswer;
    }
    // The calls other than focus questions.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("focus:", 0) != 0) out.push_back(c);
        return out;
    }
};

}  // namespace kestrova::testing
