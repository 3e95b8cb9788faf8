#include "kestrova/core/CheckWait.h"

#include <algorithm>
#include <cmath>

#include "kestrova/core/Texts.h"
#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova {

CheckWait::CheckWait(double endsBy, bool sessionTimeOver)
    : endsBy_(endsBy), sessionTimeOver_(sessionTimeOver) {
    show();
}

CheckWait::~CheckWait() {
    if (tick_) platform::RunLoop::main().cancel(*tick_);
}

void CheckWait::sessionTimeOver() {
    if (sessionTimeOver_) return;
    sessionTimeOver_ = true;
    show();
}

std::string CheckWait::sentence(double secondsLeft, bool sessionTimeOver) {
    // Whole seconds, rounded up: the count never promises less than is left.
    const auto left = static_cast<long long>(std::ceil(std::max(secondsLeft, 0.0)));
    std::string said = sessionTimeOver ? localized(sessionTimeOverText) + " " : "";
    said += localized(checkingPaymentResultText) + " " + localized(upToText) + " " +
            std::to_string(left) + " " + localized(left == 1 ? secondText : secondsText) + " " +
            localized(timeLeftEndText);
    return said;
}

void CheckWait::show() {
    auto& loop = platform::RunLoop::main();
    const double left = endsBy_ - loop.now();
    // The new sentence is up before the old hold goes, so the loader never comes down between.
    auto next = QelLoader::hold(sentence(left, sessionTimeOver_));
    hold_ = std::move(next);
    if (tick_) loop.cancel(*tick_);
    tick_.reset();
    if (left <= 0) return;
    // The next tick where the count's whole seconds change.
    const double untilNext = left - std::ceil(left) + 1;
    tick_ = loop.schedule(loop.now() + (untilNext > 0 ? untilNext : 1), [this] {
        tick_.reset();
        show();
    });
}

}  // namespace kestrova
