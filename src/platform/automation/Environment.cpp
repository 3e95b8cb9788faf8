/*
 * Brings the process-wide state of the headless UI back to a known start, and wraps that in an
 * object that also puts up a window with a root controller. The resets build on each other:
 * `resetPlatform` includes `resetUIKit`, which the environment runs both before and after its own
 * lifetime.
 */
#include "platform/automation/Environment.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StoreWriter.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/ImageDecodeQueue.h"
#include "platform/uikit/ImageDecoder.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/webkit/WKWebView.h"

namespace platform::automation {

void resetUIKit() {
    UIViewController::resetTransitionsForTesting();
    RunLoop::main().reset();
    RunLoop::main().useManualClock(0);
    UIKeyboard::resetForTesting();
    UIApplication::shared().resetForTesting();
    UIScreen::main().resetForTesting();
    UIView::clearRecordedAnimations();
    TextMetrics::reset();
    // What the windows' teardown queued.
    RunLoop::main().reset();
    UIViewController::resetTransitionsForTesting();
}

void resetInput() {
    UIKeyboard::resetForTesting();
    WKWebView::resetForTesting();
}

// An empty optional lifts an override, so the real value is used again. The main run loop stays on
// the manual clock that `resetUIKit` chose.
void resetPlatform() {
    resetUIKit();
    resetInput();
    setReachabilityOverrideForTesting(std::nullopt);
    URLSession::setTimeoutOverrideForTesting(std::nullopt);
    Device::setMachineIdentifierForTesting(std::nullopt);
    Device::setSystemVersionForTesting(std::nullopt);
    Device::setIdentifierForVendorForTesting(std::nullopt);
    Calendar::setNowForTesting(std::nullopt);
    Calendar::setTimeZoneForTesting(std::nullopt);
    Keychain::shared().setWritesFailForTesting(false);
    setAtomicWritesInterruptedBeforeRenameForTesting(false);
    StoreWriter::shared().resetForTesting();
    ImageDecodeQueue::shared().holdForTesting(false);
    reserveImageDecodeBytesForTesting(0);
}

UIEnvironment::UIEnvironment() {
    resetUIKit();
    window = std::make_shared<UIWindow>();
    host = std::make_shared<UIViewController>();
    host->loadViewIfNeeded();
    host->view()->setBackgroundColor(UIColor::white());
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    // Runs what showing the window queued, so a user of the environment starts with nothing
    // pending from set-up.
    RunLoop::main().drain();
}

UIEnvironment::~UIEnvironment() {
    // Released before the reset, so that work queued by their teardown is discarded by it.
    host.reset();
    window.reset();
    resetUIKit();
    // Has to follow `resetUIKit`, which switches the run loop to the manual clock.
    RunLoop::main().useSteadyClock();
}

}  // namespace platform::automation
