// The payment screen's life: creation, loading, every appearance, layout, the keyboard and the
// end of its countdown when the library's screens close.

#include "kestrova/flow/KestrovaHomeViewController.h"

#include <any>
#include <cmath>

#include "kestrova/core/K.h"
#include "kestrova/core/KeepWarm.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

// Turns the reply's minutes into seconds, 15 becoming 900. No reply, or one without a time-out,
// gives 0.
std::int64_t sessionSeconds() {
    const auto& reply = dataHandler().gwProcessResponse;
    if (!reply || !reply->timeOutInMinute) return 0;
    const std::int64_t minutes = *reply->timeOutInMinute;
    // A time-out too long to count in seconds is as good as none running out.
    constexpr std::int64_t limit = INT64_MAX / 60;
    // Tested before the multiplication, because signed overflow is undefined behaviour. A value
    // beyond either limit is pinned to the end of the range, so the sign is kept.
    if (minutes > limit) return INT64_MAX;
    if (minutes < -limit) return INT64_MIN;
    return minutes * 60;
}

// The pointer form of any_cast gives null instead of throwing when the stored value has another
// type, so a missing entry and one of the wrong type both end as nullopt.
std::optional<platform::CGRect> keyboardEndFrame(const platform::Notification& notification) {
    auto found = notification.userInfo.find(platform::UIKeyboardFrameEndUserInfoKey);
    if (found == notification.userInfo.end()) return std::nullopt;
    if (const auto* rect = std::any_cast<platform::CGRect>(&found->second)) return *rect;
    return std::nullopt;
}

// Every link down to the discount list may be absent. A gap anywhere counts as no offers, which
// makes viewDidAppear hide the badge and disable the offer button.
std::size_t offerCount() {
    const auto& offers = dataHandler().offerListResponse;
    if (!offers || !offers->data || !offers->data->data || !offers->data->data->discountList) {
        return 0;
    }
    return offers->data->data->discountList->size();
}

}  // namespace

// The time-out is read here, once, so the session's reply must already be in the data handler when
// the screen is built; a reply stored later does not change timeOutInSeconds through this code.
// The cast drops any fraction of topMargin: a status bar of 47.5 gives 87.
KestrovaHomeViewController::KestrovaHomeViewController()
    : userStack(std::make_shared<platform::UIStackView>()),
      userName(std::make_shared<platform::UILabel>(platform::CGRect{0, 0, 100, 20})),
      topMargin(static_cast<std::int64_t>(K::UI::statusBarHeight() + 40)),
      timeOutInSeconds(sessionSeconds()),
      timeOutLabel(std::make_shared<platform::UILabel>(platform::CGRect{0, 0, 0, 0})) {
    userName->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
    userName->setTextAlignment(platform::NSTextAlignment::right);
    userName->setNumberOfLines(2);
    userName->setLineBreakMode(platform::NSLineBreakMode::byTruncatingTail);
    // A long name may shrink from 14 points to 9.8 (0.7 of it) to fit; what still does not fit
    // loses its tail.
    userName->setAdjustsFontSizeToFitWidth(true);
    userName->setMinimumScaleFactor(0.7);

    timeOutLabel->layer()->cornerRadius = 2;
    timeOutLabel->setClipsToBounds(true);
    timeOutLabel->setFont(K::UI::font(K::UI::FontStyle::medium, 12));
    timeOutLabel->setTextAlignment(platform::NSTextAlignment::center);
    timeOutLabel->setNumberOfLines(1);
    timeOutLabel->setAdjustsFontSizeToFitWidth(true);
    timeOutLabel->setMinimumScaleFactor(0.7);
    timeOutLabel->setTextColor(uiHandler().colorStore.primary_color);
}

// sessionTimer may still be null here, when the screen goes away without having appeared.
KestrovaHomeViewController::~KestrovaHomeViewController() {
    if (sessionTimer) sessionTimer->invalidate();
}

// The first address found wins: the chosen tile's, then the reply's own, then that of the first
// entry having one. For the two card methods, or with no method yet, grid stays null and the
// search starts at the reply. A chosen tile without an address also falls through to it.
std::optional<std::string> KestrovaHomeViewController::pagesToWarm() {
    // The page the chosen tile opens, where Pay opens a tile's page.
    KestrovaPaymentHandler& handlers = paymentHandler();
    std::shared_ptr<PaymentMethodGatewayGridDelegate> grid;
    if (paymentMethod == PaymentMethod::MobileBanking) {
        grid = handlers.paymentMethodMobileBankingDelegate.lock();
    } else if (paymentMethod == PaymentMethod::InternetBanking) {
        grid = handlers.paymentMethodInternetBankingDelegate.lock();
    } else if (paymentMethod == PaymentMethod::OtherCards) {
        grid = handlers.paymentMethodOtherCardDelegate.lock();
    }
    if (grid) {
        if (const auto chosen = grid->getSelectedGateway(); chosen && chosen->redirectGatewayURL)
            return std::string(*chosen->redirectGatewayURL);
    }
    // Else the session's page server: a card's page and the gateways' pages are usually
    // served there.
    const auto& reply = dataHandler().gwProcessResponse;
    if (!reply) return std::nullopt;
    if (reply->redirectGatewayURL) return reply->redirectGatewayURL;
    if (reply->desc) {
        for (const Desc& entry : *reply->desc) {
            if (entry.redirectGatewayURL) return std::string(*entry.redirectGatewayURL);
        }
    }
    return std::nullopt;
}

// Only redirects a KeepWarm that already exists; keepConnectionWarm asks pagesToWarm itself when
// it creates one. If no address is found, the former one stays in use.
void KestrovaHomeViewController::followChosenPages() {
    if (!keepWarm_) return;
    if (const auto pages = pagesToWarm()) keepWarm_->setPagesAddress(*pages);
}

// Can be called whenever Pay might come next, as after a refused card: it checks for itself that
// the screen is in front, the app active and the payment still open, and otherwise does nothing.
void KestrovaHomeViewController::keepConnectionWarm() {
    // A timer not yet created does not count as a session that is over; only one that exists and
    // is no longer valid does.
    const bool sessionOver = sessionTimer && !sessionTimer->isValid();
    if (!inFront_ || !appActive_ || resultPageReached_ || uiHandler().checkingResult() ||
        sessionOver)
        return;
    // Created once, on the first call that finds both a reply and an address; until then each call
    // tries again. The logos are collected only at that moment, while the address can change later
    // through followChosenPages.
    if (!keepWarm_) {
        const auto& reply = dataHandler().gwProcessResponse;
        const auto pages = pagesToWarm();
        if (!reply || !pages) return;
        std::vector<std::string> logos;
        if (reply->storeLogo) logos.push_back(*reply->storeLogo);
        if (reply->desc) {
            for (const Desc& entry : *reply->desc) {
                if (entry.logo) logos.emplace_back(*entry.logo);
            }
        }
        keepWarm_ = std::make_unique<KeepWarm>(*pages, std::move(logos));
    }
    keepWarm_->start();
}

// The object is kept, so a later keepConnectionWarm starts the same one again with its address and
// logos.
void KestrovaHomeViewController::stopKeepingConnectionWarm() {
    if (keepWarm_) keepWarm_->stop();
}

int KestrovaHomeViewController::connectionWarmingHeads() const {
    return keepWarm_ ? keepWarm_->headsSent() : 0;
}

void KestrovaHomeViewController::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    auto self = sharedAs<KestrovaHomeViewController>();
    // The observers' closures capture this weak pointer: a strong one held by the notification
    // centre would keep the screen alive after it closed. Each closure locks it first and does
    // nothing once the screen is gone.
    std::weak_ptr<KestrovaHomeViewController> weak = self;
    auto& center = platform::NotificationCenter::defaultCenter();
    resignObservation_ = center.addObserver(
        platform::UIApplicationWillResignActiveNotification, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->appMovedToBackground();
        });
    foregroundObservation_ = center.addObserver(
        platform::UIApplicationWillEnterForegroundNotification,
        [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->appMovedToForeground();
        });
    keyboardShowObservation_ = center.addObserver(
        platform::UIKeyboardWillShowNotification, [weak](const platform::Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardWillShowWithNotification(n);
        });
    keyboardHideObservation_ = center.addObserver(
        platform::UIKeyboardWillHideNotification, [weak](const platform::Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardWillHideWithNotification(n);
        });
    loginDroppedObservation_ = center.addObserver(
        K::NotificationKey::customerLoginDropped, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->customerLoggedOut();
        });

    // enterPage reports the entered page's payment method through this pointer, so it has to be
    // set before a page is entered; with it empty, the report is dropped.
    paymentHandler().paymentDelegate = self;
    languageHandler().addDelegate(self);

    KestrovaDataHandler& data = dataHandler();
    const auto& reply = data.gwProcessResponse;
    merchantName()->setText(reply ? reply->storeName : std::nullopt);
    addDismissKeyboardGesture();
    const auto& root = view();
    root->setBackgroundColor(platform::UIColor::white());

    // The button is 25 wide and starts 35 from the right edge, leaving a margin of 10: on a view
    // 390 wide it spans 355 to 380.
    butttonClose = std::make_shared<platform::UIButton>(platform::CGRect{
        root->bounds().width() - 35, K::UI::statusBarHeight() + 10, 25, 25});
    butttonClose->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    butttonClose->setTintColor(uiHandler().colorStore.primary_color);
    setImageFromBundle(*butttonClose, "close", platform::UIControl::State::normal);
    butttonClose->setClipsToBounds(true);
    butttonClose->addTarget(this, &KestrovaHomeViewController::closeButtonTapped,
                            platform::UIControl::Event::touchUpInside);
    root->setClipsToBounds(true);

    root->addSubview(butttonClose);
    root->addSubview(timeOutLabel);
    layoutHeader(data.existingUser());
    root->addSubview(buttonPay());
    root->addSubview(amountsStackView());
    root->addSubview(viewOtherMenu());
    root->addSubview(segmentControl());
    root->addSubview(pagerScroll());
    // The pager's end-of-scrolling calls arrive through this delegate and lead to pageChanged;
    // without it a swipe would move the pages but never enter one.
    pagerScroll()->setDelegate(weak);
    root->addSubview(languageSegmentControl());

    setLanguageTexts();

    // A new session's automatic choices; nothing pending is carried over from an earlier payment.
    data.hasAnAutoSelection.reset();
    // A reply whose entries are all unmarked stores an empty list, whereas a reply without entries
    // leaves no list at all. Either way the list of an earlier payment is replaced.
    if (reply && reply->desc) {
        std::vector<Desc> marked;
        for (const Desc& entry : *reply->desc) {
            if (entry.autoSelect == "1") marked.push_back(entry);
        }
        data.autoSelectedGateways = std::move(marked);
    } else {
        data.autoSelectedGateways.reset();
    }
    // A missing tab code is passed on as an empty text. The result is acted on in viewDidAppear,
    // not here.
    data.defaultTab = defaultTabWithCode(reply && reply->defaultTab ? *reply->defaultTab : "");
}

void KestrovaHomeViewController::viewDidAppear(bool animated) {
    platform::UIViewController::viewDidAppear(animated);
    KestrovaDataHandler& data = dataHandler();
    if (data.defaultTab == DefaultTab::MobileBanking || data.defaultTab == DefaultTab::NetBanking) {
        // Setting the index from code sends no tab event, so chnageFrame is called by hand. The
        // index must be set first, since chnageFrame reads it from the control: 1 scrolls to one
        // pager width, 2 to two.
        segmentControl()->setSelectedSegmentIndex(data.defaultTab == DefaultTab::MobileBanking ? 1
                                                                                                : 2);
        chnageFrame(segmentControl().get());
    }
    // This runs at every appearance. While a timer exists, coming back from a covering page does
    // not start a second countdown.
    if (!sessionTimer) startSessionTimer();
    // Must precede keepConnectionWarm, which returns at once while inFront_ is false.
    inFront_ = true;
    keepConnectionWarm();

    const auto& badge = btnOfferBadge();
    const auto& offer = btnOffer();
    if (const std::size_t count = offerCount(); count > 0) {
        badge->setText("  " + std::to_string(count) + "  ");
        badge->sizeToFit();
        platform::CGRect frame = badge->frame();
        // The height is made equal to the fitted width and the radius half of it, so the badge is
        // a circle for any number of digits: a fitted width of 28 gives 28 by 28 with radius 14.
        frame.size.height = frame.width();
        badge->setFrame(frame);
        badge->layer()->cornerRadius = frame.width() / 2;
        badge->setHidden(false);
        offer->setTintColor(uiHandler().colorStore.primary_color);
        offer->setEnabled(true);
    } else {
        badge->setHidden(true);
        offer->setTintColor(platform::UIColor::lightGray());
        offer->setEnabled(false);
    }
    view()->layoutIfNeeded();
}

void KestrovaHomeViewController::viewWillDisappear(bool animated) {
    platform::UIViewController::viewWillDisappear(animated);
    // Left or covered: no Pay can come until it is in front again.
    inFront_ = false;
    stopKeepingConnectionWarm();
    // The library's screens are closing, whoever closes them: the countdown ends with them.
    if (isBeingDismissed()) invalidateSessionTimer();
}

void KestrovaHomeViewController::viewDidLayoutSubviews() {
    platform::UIViewController::viewDidLayoutSubviews();
    const auto& pager = pagerScroll();
    // The content is exactly as high as the pager, so it scrolls sideways only.
    pager->setContentSize({contentSize, pager->bounds().height()});

    const auto& badge = btnOfferBadge();
    const auto& offer = btnOffer();
    platform::CGRect frame = badge->frame();
    // The badge's left edge goes to the button's middle, then its centre to the button's top edge.
    // With a button at x 300, 40 wide, top at 50, a badge 28 wide starts at 320 and is centred on
    // (334, 50). The frame must be set first, because the second step reads the new centre's x.
    frame.origin.x = offer->center().x;
    badge->setFrame(frame);
    badge->setCenter({badge->center().x, offer->frame().minY()});

    const platform::CGRect close = butttonClose ? butttonClose->frame() : platform::CGRect{};
    // Placed from the close button at each layout: 65 wide and ending 5 before it, so a button at
    // 355 puts the label from 285 to 350.
    timeOutLabel->setFrame({close.minX() - 70, close.minY(), 65, 25});
    view()->layoutIfNeeded();
}

// viewDidLoad places the close button from the view's width at that time, and the layout pass
// follows the button without moving it; a change of width would leave both where they were.
platform::UIInterfaceOrientationMask KestrovaHomeViewController::supportedInterfaceOrientations()
    const {
    return platform::UIInterfaceOrientationMask::portrait;
}

void KestrovaHomeViewController::keyboardWillShowWithNotification(
    const platform::Notification& notification) {
    // The show notification can come again while the keyboard is up; only the first one counts, so
    // the view is not shifted twice.
    if (isKeyboardAppear) return;
    const auto& root = view();
    if (auto keyboard = keyboardEndFrame(notification); keyboard && root->frame().minY() == 0) {
        platform::CGRect frame = root->frame();
        // Moves the view up by about 71 percent of the keyboard's height, not all of it: a
        // keyboard 280 high gives an origin of -200.
        frame.origin.y = keyboard->height() / -1.4;
        root->setFrame(frame);
    }
    isKeyboardAppear = true;
}

void KestrovaHomeViewController::keyboardWillHideWithNotification(
    const platform::Notification& notification) {
    if (!isKeyboardAppear) return;
    const auto& root = view();
    if (keyboardEndFrame(notification) && root->frame().minY() != 0) {
        platform::CGRect frame = root->frame();
        // Goes back to 0 outright instead of adding the shift again, so a keyboard whose height
        // changed while it was up leaves no remainder.
        frame.origin.y = 0;
        root->setFrame(frame);
    }
    isKeyboardAppear = false;
}

void KestrovaHomeViewController::dismissKeyboard() { view()->endEditing(true); }

void KestrovaHomeViewController::addDismissKeyboardGesture() {
    auto tap = std::make_shared<platform::UITapGestureRecognizer>(
        this, &KestrovaHomeViewController::dismissKeyboard);
    // By default a recognised tap cancels the touch in the view beneath. With this off, a tap on a
    // button or tile both closes the keyboard and reaches its target.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
}

}  // namespace kestrova
