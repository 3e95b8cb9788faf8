// The session countdown (one tick a second on the main run loop, background time taken off), its
// end (the time-out alert over a page; else the screens close with a toast, an alert of theirs
// included; once a payment page was opened, the transaction query instead) and the close button.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"

namespace kestrova {

void KestrovaHomeViewController::startSessionTimer() {
    const auto& reply = dataHandler().gwProcessResponse;
    // No time-out: the session does not count down. One of zero or less is announced as it is
    // and ends the session at the first tick.
    if (!reply || !reply->timeOutInMinute) return;
    // The gateway's clock has run since it opened the session, through the start's other
    // exchanges and this screen's coming (a slow start takes most of a minute): the count shows
    // what is left of it, not the whole time-out.
    const bool hadTime = timeOutInSeconds > 0;
    if (sessionOpenedAt && hadTime) {
        const double since = platform::RunLoop::main().now() - *sessionOpenedAt;
        const auto gone = since >= static_cast<double>(timeOutInSeconds)
                              ? timeOutInSeconds
                              : static_cast<std::int64_t>(std::max(since, 0.0));
        timeOutInSeconds -= gone;
    }
    // Time away before this moment is in the count already; the foreground takes off only what
    // comes after it.
    if (timeWhenAppWentBackground) timeWhenAppWentBackground = platform::CACurrentMediaTime();
    sessionTimer = platform::Timer::scheduledTimer(1.0, sharedAs<KestrovaHomeViewController>(),
                                                   &KestrovaHomeViewController::updateTimer, true);
    if (hadTime && timeOutInSeconds <= 0) {
        // The session ran out before its screen came: it ends now, as at the count's end, with
        // no announcement of a time the customer no longer has.
        updateTimer(*sessionTimer);
        return;
    }
    showToast(expireTimeMessage(hadTime ? std::optional<std::int64_t>(timeOutInSeconds)
                                        : std::nullopt,
                                *reply->timeOutInMinute),
              80);
}

std::string KestrovaHomeViewController::expireTimeMessage(std::optional<std::int64_t> secondsLeft,
                                                          std::int64_t sessionMinutes) {
    const std::string start = localized(transactionExpireTimeText) + " ";
    const auto minutesPart = [](std::int64_t minutes) {
        return std::to_string(minutes) + " " + localized(minutes <= 1 ? minuteText : minutesText);
    };
    // A session of no time (zero or less) is announced as the gateway gave it.
    if (!secondsLeft || *secondsLeft <= 0) return start + minutesPart(sessionMinutes);
    // The time the count starts from, as the count will show it: whole minutes as minutes, the
    // rest in seconds (a slow start leaves 32 seconds of a one-minute session, not a minute).
    const std::int64_t minutes = *secondsLeft / 60;
    const std::int64_t seconds = *secondsLeft % 60;
    const std::string secondsPart =
        std::to_string(seconds) + " " + localized(seconds <= 1 ? secondText : secondsText);
    if (seconds == 0) return start + minutesPart(minutes);
    if (minutes == 0) return start + secondsPart;
    return start + minutesPart(minutes) + " " + secondsPart;
}

void KestrovaHomeViewController::updateTimer(platform::Timer& timer) {
    if (timeOutInSeconds > 0) {
        auto label = timeOutLabel;
        const std::string text = formatRemainingTime(static_cast<double>(timeOutInSeconds));
        platform::UIView::transition(label, 0.5, platform::UIViewAnimationOptions::transitionFlipFromTop,
                                     [label, text] { label->setText(text); });
        --timeOutInSeconds;
        return;
    }
    timer.invalidate();
    // The count ends at zero, under a check's loader too. A count below zero (a time-out of less
    // than zero, or a long stay in the background) ends the session showing zero.
    timeOutLabel->setText(
        formatRemainingTime(static_cast<double>(std::max<std::int64_t>(timeOutInSeconds, 0))));
    // The payment's result is being asked for: its answer ends the screens, and the host gets it
    // (a check that might have gone back to the payment screen becomes this ending's); the
    // check's sentence says that the session is over.
    if (uiHandler().checkingResult()) {
        if (auto volq = dataHandler().volqObject) volq->sessionTimeExceeded();
        return;
    }

    auto navigation = uiHandler().mainNavigationController;
    if (!navigation) return;
    if (paymentPageOpened_) {
        // The customer may have paid on a page: the session's end asks the gateway, whose answer
        // closes the screens and reaches the host (the check closes the page first, and says
        // that the session is over).
        invalidateSessionTimer();
        if (auto volq = dataHandler().volqObject) volq->sessionTimeExceeded();
        return;
    }
    std::weak_ptr<KestrovaHomeViewController> weak = weakAs<KestrovaHomeViewController>();
    const auto over = navigation->presentedViewController();
    if (over && !std::dynamic_pointer_cast<platform::UIAlertController>(over)) {
        // Only a page over the payment screen (information, offers, support) closes: the time-out
        // alert tells the customer there, and its button closes the rest.
        auto alert = std::make_shared<platform::UIAlertController>(
            "\u231B\uFE0F", localized(transactionSessionTimeExceededText),
            platform::UIAlertController::Style::alert);
        alert->addAction(platform::UIAlertAction::make(
            localized(okText), platform::UIAlertAction::Style::default_,
            [](platform::UIAlertAction&) { uiHandler().closeLibraryWithoutResult(); }));
        alert->view()->setTintColor(uiHandler().colorStore.primary_color);
        navigation->dismiss(true, [navigation, alert] { navigation->present(alert, true); });
        return;
    }
    // On the payment screen, under a loader or before an alert of the screens (a failed exchange's,
    // whose own bound may run out just before the session's), the screens close with whatever is
    // over them and the toast says why over the host's screen: nothing is left that waits for an
    // OK for a session that is over.
    uiHandler().closeLibraryWithoutResult(true, [weak] {
        if (auto screen = weak.lock()) {
            screen->showToast(localized(transactionSessionTimeExceededText), 80);
        }
    });
}

std::string KestrovaHomeViewController::formatRemainingTime(double seconds) {
    // Counts beyond what a whole number of seconds can hold (a session of billions of years)
    // show as the largest one; nothing here can overflow.
    constexpr double limit = 9.0e18;
    const double kept = std::isnan(seconds) ? 0 : std::clamp(seconds, -limit, limit);
    const auto whole = static_cast<long long>(kept);
    const long long hours = whole / 3600;
    const long long minutes = (whole / 60) % 60;
    const long long rest = whole % 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, rest);
    return text;
}

void KestrovaHomeViewController::appMovedToBackground() {
    timeWhenAppWentBackground = platform::CACurrentMediaTime();
    appActive_ = false;
    stopKeepingConnectionWarm();
}

void KestrovaHomeViewController::appMovedToForeground() {
    appActive_ = true;
    keepConnectionWarm();
    // Before the count starts, its start takes off everything since the session opened.
    if (!timeWhenAppWentBackground || !sessionTimer) return;
    const double away = platform::CACurrentMediaTime() - *timeWhenAppWentBackground;
    const auto seconds = away > 0 ? static_cast<std::int64_t>(away) : 0;
    // The count never goes below zero: the next tick then ends the session.
    timeOutInSeconds = seconds >= timeOutInSeconds ? 0 : timeOutInSeconds - seconds;
}

void KestrovaHomeViewController::closeButtonTapped(platform::UIButton* sender) {
    (void)sender;
    // The query under way ends the screens with its answer.
    if (uiHandler().checkingResult()) return;
    if (paymentPageOpened_) {
        endThroughTransactionQuery();
        return;
    }
    std::weak_ptr<KestrovaHomeViewController> weak = weakAs<KestrovaHomeViewController>();
    uiHandler().closeLibraryWithoutResult(true, [weak] {
        if (auto screen = weak.lock()) screen->invalidateSessionTimer();
    });
}

void KestrovaHomeViewController::invalidateSessionTimer() {
    if (sessionTimer) sessionTimer->invalidate();
    // The session ends, or its payment is settled: no Pay is coming.
    stopKeepingConnectionWarm();
}

}  // namespace kestrova
