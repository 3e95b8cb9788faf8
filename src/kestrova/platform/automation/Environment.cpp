/*
 * Puts the process-wide state behind a headless UI back to a known start, and builds a key window
 * on top of it. The resets nest: resetPlatform runs resetUIKit and resetInput, then clears the
 * overrides one by one. Nothing is saved beforehand, so a reset drops a caller's settings rather
 * than restoring them. UIEnvironment resets at both ends of its life, so one has to be gone before
 * the next is built.
 */
#include "kestrova/platform/automation/Environment.h"

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/Calendar.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/platform/webkit/WebKitTesting.h"

namespace kestrova::platform::automation {

void resetUIKit() {
    resetTransitionsForTesting();
    resetForTesting(RunLoop::main());
    // Also turns a loop left on the steady clock back to manual, so timed work waits for a caller
    // to move the time.
    RunLoop::main().useManualClock(0);
    resetKeyboardForTesting();
    resetForTesting(UIApplication::shared());
    resetForTesting(UIScreen::main());
    UIView::clearRecordedAnimations();
    TextMetrics::reset();
    // What the windows' teardown queued.
    resetForTesting(RunLoop::main());
    // The first call ran while the windows still stood; this one clears what their teardown left.
    resetTransitionsForTesting();
}

// Leaves windows, run loop and clock alone, so it can be called in the middle of a driven run.
void resetInput() {
    resetKeyboardForTesting();
    resetWebKitForTesting();
}

void resetPlatform() {
    resetUIKit();
    resetInput();
    setReachabilityOverrideForTesting(std::nullopt);
    URLSession::setTimeoutOverrideForTesting(std::nullopt);
    URLSession::setHeadWaitOverrideForTesting(std::nullopt);
    URLSession::setClockForTesting({});
    UIDevice::setMachineIdentifierForTesting(std::nullopt);
    UIDevice::setSystemVersionForTesting(std::nullopt);
    UIDevice::setIdentifierForVendorForTesting(std::nullopt);
    Calendar::setNowForTesting(std::nullopt);
    Calendar::setTimeZoneForTesting(std::nullopt);
    Keychain::shared().setWritesFailForTesting(false);
    setAtomicWritesInterruptedBeforeRenameForTesting(false);
    // The stores read their directory again at the next load (what they still wait for is named
    // and dropped).
    DataDirectory::set(DataDirectory::path());
    // While the decoder is held, isIdle ignores its unfinished images; once released, they are
    // waited for again.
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
    // Runs what showing the window queued, so that a test starts with an empty queue.
    RunLoop::main().drain();
}

UIEnvironment::~UIEnvironment() {
    // Let go here rather than by the implicit member destruction, which comes after this body:
    // work queued by the window's teardown would then outlive the reset.
    host.reset();
    window.reset();
    resetUIKit();
    // Has to come last, since resetUIKit switches the loop to the manual clock.
    RunLoop::main().useSteadyClock();
}

}  // namespace kestrova::platform::automation
