#pragma once
// The payment screen, pushed by the splash screen once the checkout session is open. From the
// top: the language switch, the countdown and the close button; the store's logo and name; for a
// known customer a line with the name and a logout button; the customer-care, information and
// offers buttons; the three payment tabs over a paging scroll view whose pages host the card
// screen and the mobile-banking and internet-banking grids; the amounts; the pay button.
//
// Its pages reach it only through `KestrovaPaymentDelegate` (the payment handler's slot). It ends
// a payment by the result page of a web page screen (the main object then queries the
// transaction), or without a result by the close button or the end of the session's countdown.
//
// Sources: life cycle (KestrovaHomeViewController.cpp), controls (HomeControls.cpp), header and
// pages (HomeHeader.cpp), paging (HomePaging.cpp), pay button and dispatch (HomePayment.cpp),
// countdown and closing (HomeCountdown.cpp), offers, logout and customer care (HomeOffers.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/Delegates.h"
#include "kestrova/core/SecretKinds.h"
#include "kestrova/info/KestrovaOffersDelegate.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace kestrova::platform {
class Timer;
class UIButton;
class UIImageView;
class UILabel;
class UISegmentedControl;
class UIStackView;
class NotificationObserverToken;
struct Notification;
}  // namespace kestrova::platform

namespace kestrova {

struct DiscountList;
struct CardPaymentResponseModel;
class ImagePrefetch;
class KeepWarm;

class KestrovaHomeViewController : public platform::UIViewController,
                                   public KestrovaPaymentDelegate,
                                   public KestrovaLanguageDelegate,
                                   public KestrovaWebViewDelegate,
                                   public KestrovaOffersDelegate,
                                   public platform::UIScrollViewDelegate {
public:
    KestrovaHomeViewController();
    ~KestrovaHomeViewController() override;

    // ---- State ----
    std::shared_ptr<platform::UIStackView> userStack;
    std::shared_ptr<platform::UILabel> userName;
    bool isKeyboardAppear = false;
    std::int64_t topMargin;
    double contentSize = 0;
    std::shared_ptr<platform::UIButton> butttonClose;
    const double payButtonHeight = 50;
    const double amountsStackHeight = 35;
    std::optional<PaymentMethod> paymentMethod;
    std::optional<PaymentMethod> previousPaymentMethod;
    std::shared_ptr<DiscountList> selectedOffer;
    std::optional<Desc> selectedGateway;
    NewCardPaymentData cardPaymentData;
    SavedCardPaymentData savedCardPaymentData;
    std::shared_ptr<platform::Timer> sessionTimer;
    // When the gateway opened the session, on the main run loop's clock: the countdown counts
    // from there. None: from the countdown's own start.
    std::optional<double> sessionOpenedAt;
    // The logos the start fetched for this screen, its views' to take: their bytes go with it.
    std::shared_ptr<ImagePrefetch> logoPrefetch;
    std::int64_t timeOutInSeconds;
    std::optional<double> timeWhenAppWentBackground;
    std::shared_ptr<platform::UILabel> timeOutLabel;

    // ---- Controls built on first use (the first read builds; later reads give the same) ----
    const std::shared_ptr<platform::UISegmentedControl>& languageSegmentControl();
    const std::shared_ptr<platform::UIButton>& logoutBtn();
    const std::shared_ptr<platform::UILabel>& amountLabel();
    const std::shared_ptr<platform::UILabel>& additionalFeeLabel();
    const std::shared_ptr<platform::UIStackView>& amountsStackView();
    const std::shared_ptr<platform::UIButton>& buttonPay();
    const std::shared_ptr<platform::UIButton>& btnCustomerCare();
    const std::shared_ptr<platform::UIButton>& btnInfo();
    const std::shared_ptr<platform::UIButton>& btnOffer();
    const std::shared_ptr<platform::UILabel>& btnOfferBadge();
    const std::shared_ptr<platform::UIView>& merchantLogoView();
    const std::shared_ptr<platform::UIImageView>& merchantLogo();
    const std::shared_ptr<platform::UILabel>& merchantName();
    const std::shared_ptr<platform::UIView>& viewOtherMenu();
    const std::shared_ptr<platform::UISegmentedControl>& segmentControl();
    const std::shared_ptr<platform::UIView>& cardPaymentView();
    const std::shared_ptr<platform::UIView>& mobilePaymentView();
    const std::shared_ptr<platform::UIView>& internetPaymentView();
    const std::shared_ptr<platform::UIScrollView>& pagerScroll();

    // ---- Life cycle ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    void keyboardWillShowWithNotification(const platform::Notification& notification);
    void keyboardWillHideWithNotification(const platform::Notification& notification);
    void dismissKeyboard();
    void addDismissKeyboardGesture();

    // ---- Paging ----
    void chnageFrame(platform::UISegmentedControl* sender);
    void scrollViewDidEndScrollingAnimation(platform::UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::UIScrollView& scrollView) override;
    void pageChanged(platform::UIScrollView& scrollView);
    // The page's tab selected, its payment method reported, what was chosen under the method left
    // cleared. Not for a settle on the page shown while a tile is chosen there (`pageChanged`).
    void enterPage(int page);

    // ---- Actions ----
    void payButtonTapped(platform::UIButton* sender);
    void infoButtonTapped(platform::UIButton* sender);
    void offerButtonTapped(platform::UIButton* sender);
    void customerCareButtonTapped(platform::UIButton* sender);
    void logoutTap(platform::UIButton* sender);
    // The customer is logged out here (a logout, or a login the gateway no longer knows): the
    // card page in front with the guest's card form, the login forgotten.
    void customerLoggedOut();
    void closeButtonTapped(platform::UIButton* sender);
    void chnageLanguage(platform::UISegmentedControl* sender);

    // ---- Countdown ----
    void startSessionTimer();
    void updateTimer(platform::Timer& timer);
    static std::string formatRemainingTime(double seconds);
    // The start toast, in the active language: the time the count starts from (`secondsLeft`,
    // none when the session had no time to count), or the session's own minutes when it has none.
    static std::string expireTimeMessage(std::optional<std::int64_t> secondsLeft,
                                         std::int64_t sessionMinutes);
    void appMovedToBackground();
    void appMovedToForeground();
    void invalidateSessionTimer();
    // The end of a checkout in which the customer may have paid: the countdown stops and the
    // main object asks the gateway for the transaction, which closes the screens with its answer.
    void endThroughTransactionQuery();
    // HEADs sent so far to keep the pages' connection warm (tests, the benchmark).
    int connectionWarmingHeads() const;

    // ---- Language ----
    void languageChanged(Language language) override;
    void setLanguageTexts();

    // ---- KestrovaPaymentDelegate ----
    void setPayButtonEnabled(bool enabled) override;
    void setPayButtonTitle(const std::string& title, platform::UIControl::State state) override;
    void setPaymentMethod(PaymentMethod method) override;
    void setPreviousPaymentMethod(PaymentMethod method) override;
    void applyOffer(const std::shared_ptr<DiscountList>& offer) override;
    std::shared_ptr<DiscountList> currentOffer() override;
    void removeOffer() override;
    void layoutHeader(bool existingUser) override;
    platform::CGRect payButtonFrame() override;
    void setSelectedGateway(const std::optional<Desc>& gateway) override;

    // ---- Web page and offers screens ----
    void didReachResultPage(KestrovaWebViewController& controller,
                            std::optional<RedirectURLType> redirectURLType) override;
    void offersViewController(OffersViewController& controller,
                              const std::shared_ptr<DiscountList>& didSelect) override;

private:
    // Builders: each stores its control before it reads another control, so that a page that
    // reports to this screen while the pager is being built finds the control and builds nothing
    // twice.
    void makeLanguageSegmentControl();
    void makeLogoutBtn();
    void makeAmountsStackView();
    void makeButtonPay();
    void makeMenuButton(std::shared_ptr<platform::UIButton>& slot, const char* image,
                        platform::CGRect frame, void (KestrovaHomeViewController::*action)(platform::UIButton*));
    void makeMerchantLogoView();
    void makeMerchantName();
    void makeViewOtherMenu();
    void makeSegmentControl();
    void makePage(std::shared_ptr<platform::UIView>& slot, int index,
                  const std::shared_ptr<platform::UIViewController>& child);
    void makePagerScroll();

    void payWithNewCard();
    void payWithSavedCard();
    void payWithGateway(const std::optional<Desc>& gateway);
    // `sent`: what the card field hid, as the payment sent it.
    void cardPaymentReplied(const std::shared_ptr<CardPaymentResponseModel>& reply,
                            const std::vector<Secret>& sent, bool savedCard = false);
    void presentWebPage(const std::shared_ptr<KestrovaWebViewController>& page);
    void showToast(const std::string& message, double bottomOffset);
    void fadePayTitle(const std::string& amount);
    std::string sessionAmount() const;
    // The applied offer while a card method is shown, else none.
    std::shared_ptr<DiscountList> cardOffer() const;
    // The amount the pay button offers: the card's offer, else the selected gateway's, else the
    // session's.
    std::string payableAmount() const;

    std::shared_ptr<platform::UISegmentedControl> languageSegmentControl_;
    std::shared_ptr<platform::UIButton> logoutBtn_;
    std::shared_ptr<platform::UILabel> amountLabel_;
    std::shared_ptr<platform::UILabel> additionalFeeLabel_;
    std::shared_ptr<platform::UIStackView> amountsStackView_;
    std::shared_ptr<platform::UIButton> buttonPay_;
    std::shared_ptr<platform::UIButton> btnCustomerCare_;
    std::shared_ptr<platform::UIButton> btnInfo_;
    std::shared_ptr<platform::UIButton> btnOffer_;
    std::shared_ptr<platform::UILabel> btnOfferBadge_;
    std::shared_ptr<platform::UIView> merchantLogoView_;
    std::shared_ptr<platform::UIImageView> merchantLogo_;
    std::shared_ptr<platform::UILabel> merchantName_;
    std::shared_ptr<platform::UIView> viewOtherMenu_;
    std::shared_ptr<platform::UISegmentedControl> segmentControl_;
    std::shared_ptr<platform::UIView> cardPaymentView_;
    std::shared_ptr<platform::UIView> mobilePaymentView_;
    std::shared_ptr<platform::UIView> internetPaymentView_;
    std::shared_ptr<platform::UIScrollView> pagerScroll_;

    // The application and keyboard observations; they end with the screen.
    std::shared_ptr<platform::NotificationObserverToken> resignObservation_;
    std::shared_ptr<platform::NotificationObserverToken> foregroundObservation_;
    std::shared_ptr<platform::NotificationObserverToken> keyboardShowObservation_;
    std::shared_ptr<platform::NotificationObserverToken> keyboardHideObservation_;
    std::shared_ptr<platform::NotificationObserverToken> loginDroppedObservation_;
    // The result page ends the payment once.
    bool resultPageReached_ = false;
    // A page that can take the payment (a gateway's, an offer's or a card reply's) has been opened:
    // from then on every ending asks the gateway for the transaction.
    bool paymentPageOpened_ = false;
    // The page last entered (the card page until another is): what the customer's choices on
    // the screen belong to.
    int pageShown_ = 0;

    // ---- The pages' connection, kept warm while Pay may come (KeepWarm.h) ----
    // Starts it while the screen is up in front, the app active and the payment open.
    void keepConnectionWarm();
    void stopKeepingConnectionWarm();
    // The address of the page a Pay would open now, as far as the screen knows it before the Pay.
    std::optional<std::string> pagesToWarm();
    // The keep-warm follows the customer's choice of tile (and of tab).
    void followChosenPages();
    std::unique_ptr<KeepWarm> keepWarm_;
    bool inFront_ = false;  // appeared and neither left nor covered since
    bool appActive_ = true;
};

}  // namespace kestrova
