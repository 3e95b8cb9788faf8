#include "kestrova/platform/automation/Time.h"

#include <utility>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecodeQueue.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::platform::automation {

namespace {
// Main thread only, as every verb here.
std::function<bool(int)>& heldLoads() {
    static std::function<bool(int)> held;
    return held;
}
}  // namespace

void setHeldLoads(std::function<bool(int localPort)> held) {
    heldLoads() = std::move(held);
}

bool isIdle() {
    const auto& held = heldLoads();
    const std::size_t open =
        held ? URLSession::openTaskCountBesides(held) : URLSession::openTaskCount();
    // An image being decoded hands its result to the main queue soon: waited for, unless a test
    // holds the decoder (as a held load, it waits for the test).
    const auto& decoder = ImageDecodeQueue::shared();
    const bool decoding = decoder.unfinishedForTesting() > 0 && !decoder.heldForTesting();
    return !RunLoop::main().hasRunnableWork() && open == 0 &&
           RunLoop::main().promisedCount() == 0 && !decoding;
}

bool runUntil(const std::function<bool()>& condition, double limitSeconds) {
    return RunLoop::main().runUntil(condition, limitSeconds);
}

bool runUntilIdle(double limitSeconds) {
    return runUntil(isIdle, limitSeconds);
}

void advance(double seconds) {
    auto& loop = RunLoop::main();
    if (loop.isManualClock()) {
        loop.advance(seconds);
    } else {
        // The steady clock cannot be moved: the time passes, the loop running what falls due.
        loop.runUntil([] { return false; }, seconds);
    }
}

void spendTimeInBackground(double seconds) {
    auto& loop = RunLoop::main();
    auto& application = UIApplication::shared();
    loop.drain();
    application.enterBackground();
    loop.drain();  // what the application did on its way out
    if (loop.isManualClock()) loop.passTimeSuspended(seconds);
    application.enterForeground();
    application.becomeActive();
    loop.drain();
}

}  // namespace kestrova::platform::automation
