#pragma once
// The card page of the payment screen. It shows one of seven sub-views at a time: the customer
// login, the card entry form, the two one-time-password pages, the mobile-number change page, the
// saved-card list and the grid of other-card gateways. Sub-views hosted in `scrollView` are the
// login, the form, the code pages and the number change page; the saved-card list and the
// other-card grid sit directly in the root view.
//
// Every view property is built by its own builder on first read and kept for the screen's life;
// a builder may read other view properties, so the order of first reads is part of the
// behaviour. Builders set look and wiring; `setLanguageTexts()` sets the texts.
//
// The screen reaches the payment screen only through the payment handler's `paymentDelegate`, and
// is reached through `PaymentMethodCardDelegate` and `LogoutDelegate`. Its countdown timers and
// its notification observations end with it.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/cards/LazyView.h"
#include "kestrova/core/Delegates.h"
#include "kestrova/gateways/OtherCardsView.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIScrollView.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/platform/uikit/UISwitch.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UITapGestureRecognizer.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/widgets/CardExpiryDateInputView.h"
#include "kestrova/widgets/EMISelectionInputView.h"
#include "kestrova/widgets/QelOTPViews.h"

namespace kestrova {

struct VerifyOtpandLoginResponseModel;
struct CardsNoData;
struct SendOTPResponseModel;
class SavedCardSelection;
class CardListTableViewCell;
struct Emi;

// What a saved-card row asks of the card screen while its CVV field is edited.
class CardListTableViewCellDelegate {
public:
    virtual ~CardListTableViewCellDelegate() = default;
    virtual void addTouchBlocker(platform::UITextField& textField) = 0;
    virtual void removeTouchBlocker(platform::UITextField& textField) = 0;
};

class CardsPaymentViewController : public platform::UIViewController,
                                   public platform::UITextFieldDelegate,
                                   public platform::UITableViewDataSource,
                                   public platform::UITableViewDelegate,
                                   public PaymentMethodCardDelegate,
                                   public LogoutDelegate,
                                   public KestrovaLanguageDelegate,
                                   public QelOTPViewDelegate,
                                   public CardExpiryDateInputDelegate,
                                   public EMISelectionInputDelegate,
                                   public CardListTableViewCellDelegate {
public:
    using Self = CardsPaymentViewController;
    using UIView = platform::UIView;
    using UILabel = platform::UILabel;
    using UIButton = platform::UIButton;
    using UIImageView = platform::UIImageView;
    using UITextField = platform::UITextField;
    using CGFloat = platform::CGFloat;

    CardsPaymentViewController();
    ~CardsPaymentViewController() override;

    // ---- Life cycle and switching ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // When the library's screens close, by whatever path, the card form is emptied.
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didLogout() override;
    void changeCardBtnTapped();
    void otherCardsAction();
    void showCardInputFromOtherCards() override;
    void showCardInputView();
    void installSavedCardList(const std::shared_ptr<UIView>& in);
    void reloadSavedCardList() override;
    int getVisibleView() override { return VISIBLE_VIEW; }
    NewCardPaymentData getCardPaymentData() override;
    NewCardPaymentData typedCard() override;
    void resetCvv() override;
    void resetCardInputForm() override;
    platform::CGRect viewBounds();
    // The height the saved-card list is seen in: the screen's own, cut to the page that holds
    // the screen (the payment screen's pager is shorter than the screen).
    platform::CGFloat savedCardListHeight();

    // ---- Keyboard ----
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    void dismissKeyboard();
    std::shared_ptr<platform::UITapGestureRecognizer> addKeyboardDismissTap();
    // Where the screen's toasts stand above the bottom edge: above the keyboard while it shows.
    CGFloat toastBottomOffset() const;
    // A toast at that offset, or an alert over this page; neither once the library's screens
    // are closing: nothing of this page speaks over the host's screen.
    void showPageToast(const std::string& message);
    void showPageAlert(const std::string& title, const std::string& message);

    // ---- Texts, help and terms ----
    void languageChanged(Language language) override;
    void setLanguageTexts();
    void btnHelpTapped(UIButton* sender);
    void tapLabel(platform::UITapGestureRecognizer* gesture);

    // ---- Layout routines shared by the sub-views ----
    void layoutExamplePhoneLabel();
    void layoutMobileNumberSection(const std::shared_ptr<UIView>& container);
    void updatePayButtonState();
    // Back on the card form: the pay button, its amount and the amounts row show the typed card
    // (its brand's gateway) again, whatever another sub-view or page showed.
    void showTypedCardOnPayButton() override;

    // ---- Flows on this structure (login by one-time password, saved cards) ----
    void switchIsChanged(platform::UISwitch* sender);
    void confirmButtonTapped();
    void changNumberButtonTapped();
    void skipButtonTapped();
    void otpChangNumberButtonTapped(UIButton* sender);
    void otpCardChangNumberButtonTapped(UIButton* sender);
    void otpResendBtnTapped(UIButton* sender);
    void otpCardResendBtnTapped();
    void myCardsAction(UIButton* sender);
    void btnOtherCardTapped(UIButton* sender);
    void startOtpTimer();
    void startOtpCardTimer();
    void timerAction();
    void timerOtpCardAction();
    void addTouchBlocker(UITextField& textField) override;
    void removeTouchBlocker(UITextField& textField) override;
    void btnCardDeleteTap(UIButton* sender);
    // The outcome of a sent code, by the sub-view it was sent from; of a verified code.
    void codeSent(const SendOTPResponseModel& reply, int sentFrom);
    void codeVerified(const std::shared_ptr<VerifyOtpandLoginResponseModel>& reply);

    // ---- Code entries ----
    bool otpView(int shouldFocusFieldAt) override;
    void otpView(const std::string& didEnterCode) override;
    bool otpView(bool didCompleteEntry) override;
    void otpView(const char*) = delete;

    // ---- Pickers ----
    void cardExpiryDateInputView(CardExpiryDateInputView& view, const std::string& didSelectMonth,
                                 const std::string& year) override;
    void emiSelected(EMISelectionInputView& view, std::shared_ptr<EmiBankTenureDesc> tenure,
                     std::shared_ptr<Emi> bank) override;

    // ---- Card entry (text fields) ----
    void textFieldDidChange(UITextField* textField);
    void reformatAsCardNumber(UITextField* textField);
    bool shouldChangeCharactersIn(UITextField& textField, platform::NSRange range,
                                  const std::string& replacementString) override;
    void textFieldDidBeginEditing(UITextField& textField) override;
    void textFieldDidEndEditing(UITextField& textField) override;
    // Borders the given field box in the primary colour and the other four in the plain one.
    void highlightField(const std::shared_ptr<UIView>& view);
    void showCardNumberError();
    // Closes the mobile-number section under Remember Me when it is open.
    void resetRememberMe();
    // Applies the first offer for the card's leading digits, or withdraws the applied one.
    void checkOfferForBin(const std::string& bin);

    // ---- Offers ----
    void offerSelected(const platform::Notification& notification);
    void offerDeselected(const platform::Notification& notification);

    // ---- Saved-card table ----
    int numberOfRowsInSection(platform::UITableView& tableView, int section) override;
    std::shared_ptr<platform::UITableViewCell> cellForRowAt(
        platform::UITableView& tableView, const platform::IndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAt(platform::UITableView& tableView,
                                          const platform::IndexPath& indexPath) override;
    void didSelectRowAt(platform::UITableView& tableView,
                        const platform::IndexPath& indexPath) override;
    void didDeselectRowAt(platform::UITableView& tableView,
                          const platform::IndexPath& indexPath) override;

    const std::optional<std::string>& emiSelectionMessageForSavedCards() const {
        return emiSelectionMessageForSavedCards_;
    }
    // Stores the message and lays the list out for it.
    void setEmiSelectionMessageForSavedCards(std::optional<std::string> message);

    // ---- Small-screen models ----
    // The check of the scroll content height: "iPhone SE", "iPhone 5S", "iPhone 5".
    static bool isSmallScreenModelForContent(const std::string& modelName);
    // The check of the code pages: "iPhone SE", "iPhone 5s", "iPhone 5".
    static bool isSmallIPhone(const std::string& modelName);

    // ---- Layout metrics ----
    CGFloat unsavedTopSectionHeight = 25;
    CGFloat creditCardWidth = 40;
    CGFloat extraPading = 15;
    CGFloat contentSize = 0;
    CGFloat tfCardViewHeight = 60;

    // ---- Sub-view and keyboard state ----
    int VISIBLE_VIEW = 0;
    bool isKeyboardAppear = false;
    CGFloat keyboardHeight = 0;

    // ---- Card entry validity ----
    bool cardValid = false;
    bool expiryDateValid = false;
    bool cvvValid = false;
    bool cardHolderNameValid = false;
    bool rememberMeValid = true;
    bool isRememberMeOpen = false;

    // The card-number field before the edit under way, to undo one past 16 digits; emptied once
    // the edit is done.
    std::optional<std::string> previousTextFieldContent;
    std::optional<platform::UITextRange> previousSelection;

    // ---- One-time password ----
    int counter = 20;
    int otpCardCounter = 20;
    // None until a countdown starts (an unscheduled placeholder).
    std::shared_ptr<platform::Timer> timer;
    std::shared_ptr<platform::Timer> timerOtpCard;
    bool btnOtpResendShowed = false;
    bool btnOtpCardResendShowed = false;

    // ---- Payment values ----
    std::string isEMI = "0";
    std::string isOffer = "0";
    std::string isSaved = "false";
    std::string offerId = "0";
    std::string emiTenure = "0";
    std::string emiBankId = "0";

    // ---- Saved-card list ----
    std::string savedCardViewCellId = "savedCardCell";
    std::string savedCustomCellId = "savedCustomCell";
    // What the payment screen pays with from the list: the selected saved card, its CVV and EMI
    // choice. The screen keeps it, so it answers for as long as the list can be shown.
    const std::shared_ptr<SavedCardSelection>& savedCardSelection() const {
        return savedCardSelection_;
    }

    // ---- Views made by the card entry form's build ----
    std::shared_ptr<UIImageView> ivMaster;
    std::shared_ptr<UIImageView> ivVisa;
    std::shared_ptr<UIImageView> ivAmex;
    std::shared_ptr<UIButton> buttonHelp;
    // Made with the screen.
    std::shared_ptr<UILabel> llExPhoneNumber;

    // ---- Views built on first read ----
    // Each accessor builds its view with its builder on the first read (LazyView.h).
    KESTROVA_LAZY_VIEW(platform::UIScrollView, scrollView, makeScrollView)
    KESTROVA_LAZY_VIEW(OtherCardsView, otherCardView, makeOtherCardView)

    KESTROVA_LAZY_VIEW(UIView, cardListView, makeCardListView)
    KESTROVA_LAZY_VIEW(platform::UITableView, tableViewSavedCard, makeTableViewSavedCard)
    KESTROVA_LAZY_VIEW(UILabel, emiSelectionMessageLabel, makeEmiSelectionMessageLabel)

    KESTROVA_LAZY_VIEW(UIView, savedCardView, makeSavedCardView)
    KESTROVA_LAZY_VIEW(UIView, welcomeView, makeWelcomeView)
    KESTROVA_LAZY_VIEW(UILabel, llWelcomeBack, makeLlWelcomeBack)
    KESTROVA_LAZY_VIEW(UIView, seperatorView, makeSeperatorView)
    KESTROVA_LAZY_VIEW(UILabel, llCustomerName, makeLlCustomerName)
    KESTROVA_LAZY_VIEW(UIView, phoneNumberView, makePhoneNumberView)
    KESTROVA_LAZY_VIEW(UIButton, btnChangeNumber, makeBtnChangeNumber)
    KESTROVA_LAZY_VIEW(UIButton, btnSkipStep, makeBtnSkipStep)
    KESTROVA_LAZY_VIEW(UIView, mobileNumberChangeView, makeMobileNumberChangeView)

    KESTROVA_LAZY_VIEW(UIView, viewRememberMe, makeViewRememberMe)
    KESTROVA_LAZY_VIEW(UILabel, llRememberMe, makeLlRememberMe)
    KESTROVA_LAZY_VIEW(platform::UISwitch, switchView, makeSwitchView)
    KESTROVA_LAZY_VIEW(UIView, bottomView, makeBottomView)
    KESTROVA_LAZY_VIEW(UILabel, llForSecurityLabel, makeLlForSecurityLabel)
    KESTROVA_LAZY_VIEW(UIView, viewMobileNumber, makeViewMobileNumber)
    KESTROVA_LAZY_VIEW(UIImageView, phoneNumberCountryImageView, makePhoneNumberCountryImageView)
    KESTROVA_LAZY_VIEW(UITextField, tfMobileNumber, makeTfMobileNumber)
    KESTROVA_LAZY_VIEW(UIButton, confirmBtn, makeConfirmBtn)

    KESTROVA_LAZY_VIEW(UIView, unSavedCardView, makeUnSavedCardView)
    KESTROVA_LAZY_VIEW(UIView, containerView, makeContainerView)
    KESTROVA_LAZY_VIEW(UIView, unSavedTopSection, makeUnSavedTopSection)
    KESTROVA_LAZY_VIEW(platform::UIStackView, cardStackView, makeCardStackView)
    KESTROVA_LAZY_VIEW(UIButton, otherCardsBtn, makeOtherCardsBtn)
    KESTROVA_LAZY_VIEW(UIImageView, ivOtherCardImage, makeIvOtherCardImage)
    KESTROVA_LAZY_VIEW(UIView, enterCardNumberView, makeEnterCardNumberView)
    KESTROVA_LAZY_VIEW(UIView, textFieldCardImageView, makeTextFieldCardImageView)
    KESTROVA_LAZY_VIEW(UIImageView, ivCardIcon, makeIvCardIcon)
    KESTROVA_LAZY_VIEW(UITextField, tfEnterCardNumber, makeTfEnterCardNumber)
    KESTROVA_LAZY_VIEW(UIView, viewOfferSection, makeViewOfferSection)
    KESTROVA_LAZY_VIEW(UIImageView, ivOfferImage, makeIvOfferImage)
    KESTROVA_LAZY_VIEW(UILabel, llOfferText, makeLlOfferText)
    KESTROVA_LAZY_VIEW(UIView, viewEMI, makeViewEMI)
    KESTROVA_LAZY_VIEW(UITextField, tfAvailEMI, makeTfAvailEMI)
    KESTROVA_LAZY_VIEW(UIView, enterCvvExpiryDateView, makeEnterCvvExpiryDateView)
    KESTROVA_LAZY_VIEW(UIView, textCardExpiryDateView, makeTextCardExpiryDateView)
    KESTROVA_LAZY_VIEW(UITextField, tfExpiryDate, makeTfExpiryDate)
    KESTROVA_LAZY_VIEW(UIView, cvvView, makeCvvView)
    KESTROVA_LAZY_VIEW(UITextField, tfCVV, makeTfCVV)
    KESTROVA_LAZY_VIEW(UIImageView, ivCvvCard, makeIvCvvCard)
    KESTROVA_LAZY_VIEW(UIView, holderNameView, makeHolderNameView)
    KESTROVA_LAZY_VIEW(UITextField, tfCardHolderName, makeTfCardHolderName)
    KESTROVA_LAZY_VIEW(UIButton, myCradsBtn, makeMyCradsBtn)
    KESTROVA_LAZY_VIEW(UIImageView, ivHelpImageView, makeIvHelpImageView)
    KESTROVA_LAZY_VIEW(UIView, viewSeparateReminder, makeViewSeparateReminder)
    KESTROVA_LAZY_VIEW(UILabel, llTermsAndCondition, makeLlTermsAndCondition)

    KESTROVA_LAZY_VIEW(UIView, otpView, makeOtpView)
    KESTROVA_LAZY_VIEW(UILabel, otpLabel, makeOtpLabel)
    KESTROVA_LAZY_VIEW(QelOTPViews, qelOTPVIEW, makeQelOTPVIEW)
    KESTROVA_LAZY_VIEW(UIButton, btnOtpChangeNumber, makeBtnOtpChangeNumber)
    KESTROVA_LAZY_VIEW(UILabel, llTimerLabel, makeLlTimerLabel)
    KESTROVA_LAZY_VIEW(UIButton, btnResendOtp, makeBtnResendOtp)
    KESTROVA_LAZY_VIEW(UIView, unsavedOtpView, makeUnsavedOtpView)
    KESTROVA_LAZY_VIEW(UIView, otpCardView, makeOtpCardView)
    KESTROVA_LAZY_VIEW(UILabel, otpCardLabel, makeOtpCardLabel)
    KESTROVA_LAZY_VIEW(QelOTPViews, qelOTPCARDVIEW, makeQelOTPCARDVIEW)
    KESTROVA_LAZY_VIEW(UIButton, btnOtpCardChangeNumber, makeBtnOtpCardChangeNumber)
    KESTROVA_LAZY_VIEW(UILabel, llOtpCardTimerLabel, makeLlOtpCardTimerLabel)
    KESTROVA_LAZY_VIEW(UIButton, btnOtpCardResendOtp, makeBtnOtpCardResendOtp)
    KESTROVA_LAZY_VIEW(UIView, otpEMIview, makeOtpEMIview)
    KESTROVA_LAZY_VIEW(UILabel, llOtpEMIlabel, makeLlOtpEMIlabel)
    KESTROVA_LAZY_VIEW(UIImageView, ivOtpCardImageView, makeIvOtpCardImageView)
    KESTROVA_LAZY_VIEW(UILabel, llOtpCardNumber, makeLlOtpCardNumber)
    KESTROVA_LAZY_VIEW(UIButton, btnOtpChangeCard, makeBtnOtpChangeCard)

    // Whether a view property has been built (builds nothing).
    bool isUnSavedCardViewBuilt() const { return unSavedCardView_.isBuilt(); }
    bool isCardListViewBuilt() const { return cardListView_.isBuilt(); }

private:
    // Sets the scroll view's content size from `contentSize`, 50 more on a small-screen model
    // when `smallScreenAddition`.
    void setScrollContentSize(bool smallScreenAddition);
    bool isSmallScreenForContent() const;
    bool isSmallIPhone() const;
    // Turns Remember Me off and closes its section (logout, Change Card, back from other cards).
    void closeRememberMe();
    // Turns Remember Me off in code with what the customer's own switch-off does to the flags.
    void switchRememberMeOff();
    std::shared_ptr<platform::Timer> makeCountdownTimer(void (CardsPaymentViewController::*tick)());
    // Asks the gateway to delete the card; on its agreement the card leaves the list and the
    // table at the position it then has.
    void deleteSavedCard(const std::shared_ptr<CardsNoData>& card);
    // Offers the EMI tenures of `bank` for the selected saved card.
    void presentSavedCardEmiSheet(const std::shared_ptr<CardsNoData>& card,
                                  const std::shared_ptr<Emi>& bank);
    // The row's look while it shows the selected card.
    void showRowSelected(CardListTableViewCell& cell, const CardsNoData& card);
    // No saved card stays chosen: flags, payment record and EMI message.
    void clearSavedCardSelection();
    // The selected saved card takes the offer its row shows (its first eligible offer), which
    // the payment screen applies; a card without one withdraws the applied offer.
    void matchOfferToSavedCard(const CardsNoData& card);
    // The offer that choosing the saved card applied goes with the card, unless another took
    // its place.
    void withdrawSavedCardOffer();
    void hideHelp();
    void invalidateTimers();
    // The card number's brand, gateway, validity, CVV length, EMI choice and offer, worked out
    // from the field's final text after each change.
    void cardNumberDidChange();
    // Shows "NO EMI" and disables the EMI field, its choice cleared.
    void makeEmiUnavailable();
    // Forgets the chosen tenure and bank.
    void clearEmiChoice();
    // The payment screen, when one is registered.
    std::shared_ptr<KestrovaPaymentDelegate> paymentDelegate() const;

    std::shared_ptr<platform::UIScrollView> makeScrollView();
    std::shared_ptr<OtherCardsView> makeOtherCardView();

    std::shared_ptr<UIView> makeCardListView();
    std::shared_ptr<platform::UITableView> makeTableViewSavedCard();
    std::shared_ptr<UILabel> makeEmiSelectionMessageLabel();

    std::shared_ptr<UIView> makeSavedCardView();
    std::shared_ptr<UIView> makeWelcomeView();
    std::shared_ptr<UILabel> makeLlWelcomeBack();
    std::shared_ptr<UIView> makeSeperatorView();
    std::shared_ptr<UILabel> makeLlCustomerName();
    std::shared_ptr<UIView> makePhoneNumberView();
    std::shared_ptr<UIButton> makeBtnChangeNumber();
    std::shared_ptr<UIButton> makeBtnSkipStep();
    std::shared_ptr<UIView> makeMobileNumberChangeView();

    std::shared_ptr<UIView> makeViewRememberMe();
    std::shared_ptr<UILabel> makeLlRememberMe();
    std::shared_ptr<platform::UISwitch> makeSwitchView();
    std::shared_ptr<UIView> makeBottomView();
    std::shared_ptr<UILabel> makeLlForSecurityLabel();
    std::shared_ptr<UIView> makeViewMobileNumber();
    std::shared_ptr<UIImageView> makePhoneNumberCountryImageView();
    std::shared_ptr<UITextField> makeTfMobileNumber();
    std::shared_ptr<UIButton> makeConfirmBtn();
    std::shared_ptr<UILabel> makeLlExPhoneNumber();

    std::shared_ptr<QelOTPViews> makeCodeEntry();
    std::shared_ptr<UILabel> makeInstructionLabel();
    std::shared_ptr<UIView> makeOtpView();
    std::shared_ptr<UILabel> makeOtpLabel();
    std::shared_ptr<QelOTPViews> makeQelOTPVIEW();
    std::shared_ptr<UIButton> makeBtnOtpChangeNumber();
    std::shared_ptr<UILabel> makeLlTimerLabel();
    std::shared_ptr<UIButton> makeBtnResendOtp();
    std::shared_ptr<UIView> makeUnsavedOtpView();
    std::shared_ptr<UIView> makeOtpCardView();
    std::shared_ptr<UILabel> makeOtpCardLabel();
    std::shared_ptr<QelOTPViews> makeQelOTPCARDVIEW();
    std::shared_ptr<UIButton> makeBtnOtpCardChangeNumber();
    std::shared_ptr<UILabel> makeLlOtpCardTimerLabel();
    std::shared_ptr<UIButton> makeBtnOtpCardResendOtp();
    std::shared_ptr<UIView> makeOtpEMIview();
    std::shared_ptr<UILabel> makeLlOtpEMIlabel();
    std::shared_ptr<UIImageView> makeIvOtpCardImageView();
    std::shared_ptr<UILabel> makeLlOtpCardNumber();
    std::shared_ptr<UIButton> makeBtnOtpChangeCard();

    std::shared_ptr<UIView> makeUnSavedCardView();
    std::shared_ptr<UIView> makeContainerView();
    std::shared_ptr<UIView> makeUnSavedTopSection();
    std::shared_ptr<platform::UIStackView> makeCardStackView();
    std::shared_ptr<UIButton> makeOtherCardsBtn();
    std::shared_ptr<UIImageView> makeIvOtherCardImage();
    std::shared_ptr<UIView> makeEnterCardNumberView();
    std::shared_ptr<UIView> makeTextFieldCardImageView();
    std::shared_ptr<UIImageView> makeIvCardIcon();
    std::shared_ptr<UITextField> makeTfEnterCardNumber();
    std::shared_ptr<UIView> makeViewOfferSection();
    std::shared_ptr<UIImageView> makeIvOfferImage();
    std::shared_ptr<UILabel> makeLlOfferText();
    std::shared_ptr<UIView> makeViewEMI();
    std::shared_ptr<UITextField> makeTfAvailEMI();
    std::shared_ptr<UIView> makeEnterCvvExpiryDateView();
    std::shared_ptr<UIView> makeTextCardExpiryDateView();
    std::shared_ptr<UITextField> makeTfExpiryDate();
    std::shared_ptr<UIView> makeCvvView();
    std::shared_ptr<UITextField> makeTfCVV();
    std::shared_ptr<UIImageView> makeIvCvvCard();
    std::shared_ptr<UIView> makeHolderNameView();
    std::shared_ptr<UITextField> makeTfCardHolderName();
    std::shared_ptr<UIButton> makeMyCradsBtn();
    std::shared_ptr<UIImageView> makeIvHelpImageView();
    std::shared_ptr<UIView> makeViewSeparateReminder();
    std::shared_ptr<UILabel> makeLlTermsAndCondition();

    LazyView<platform::UIScrollView> scrollView_;
    LazyView<OtherCardsView> otherCardView_;
    LazyView<UIView> cardListView_;
    LazyView<platform::UITableView> tableViewSavedCard_;
    LazyView<UILabel> emiSelectionMessageLabel_;
    LazyView<UIView> savedCardView_;
    LazyView<UIView> welcomeView_;
    LazyView<UILabel> llWelcomeBack_;
    LazyView<UIView> seperatorView_;
    LazyView<UILabel> llCustomerName_;
    LazyView<UIView> phoneNumberView_;
    LazyView<UIButton> btnChangeNumber_;
    LazyView<UIButton> btnSkipStep_;
    LazyView<UIView> mobileNumberChangeView_;
    LazyView<UIView> viewRememberMe_;
    LazyView<UILabel> llRememberMe_;
    LazyView<platform::UISwitch> switchView_;
    LazyView<UIView> bottomView_;
    LazyView<UILabel> llForSecurityLabel_;
    LazyView<UIView> viewMobileNumber_;
    LazyView<UIImageView> phoneNumberCountryImageView_;
    LazyView<UITextField> tfMobileNumber_;
    LazyView<UIButton> confirmBtn_;
    LazyView<UIView> otpView_;
    LazyView<UILabel> otpLabel_;
    LazyView<QelOTPViews> qelOTPVIEW_;
    LazyView<UIButton> btnOtpChangeNumber_;
    LazyView<UILabel> llTimerLabel_;
    LazyView<UIButton> btnResendOtp_;
    LazyView<UIView> unsavedOtpView_;
    LazyView<UIView> otpCardView_;
    LazyView<UILabel> otpCardLabel_;
    LazyView<QelOTPViews> qelOTPCARDVIEW_;
    LazyView<UIButton> btnOtpCardChangeNumber_;
    LazyView<UILabel> llOtpCardTimerLabel_;
    LazyView<UIButton> btnOtpCardResendOtp_;
    LazyView<UIView> otpEMIview_;
    LazyView<UILabel> llOtpEMIlabel_;
    LazyView<UIImageView> ivOtpCardImageView_;
    LazyView<UILabel> llOtpCardNumber_;
    LazyView<UIButton> btnOtpChangeCard_;
    LazyView<UIView> unSavedCardView_;
    LazyView<UIView> containerView_;
    LazyView<UIView> unSavedTopSection_;
    LazyView<platform::UIStackView> cardStackView_;
    LazyView<UIButton> otherCardsBtn_;
    LazyView<UIImageView> ivOtherCardImage_;
    LazyView<UIView> enterCardNumberView_;
    LazyView<UIView> textFieldCardImageView_;
    LazyView<UIImageView> ivCardIcon_;
    LazyView<UITextField> tfEnterCardNumber_;
    LazyView<UIView> viewOfferSection_;
    LazyView<UIImageView> ivOfferImage_;
    LazyView<UILabel> llOfferText_;
    LazyView<UIView> viewEMI_;
    LazyView<UITextField> tfAvailEMI_;
    LazyView<UIView> enterCvvExpiryDateView_;
    LazyView<UIView> textCardExpiryDateView_;
    LazyView<UITextField> tfExpiryDate_;
    LazyView<UIView> cvvView_;
    LazyView<UITextField> tfCVV_;
    LazyView<UIImageView> ivCvvCard_;
    LazyView<UIView> holderNameView_;
    LazyView<UITextField> tfCardHolderName_;
    LazyView<UIButton> myCradsBtn_;
    LazyView<UIImageView> ivHelpImageView_;
    LazyView<UIView> viewSeparateReminder_;
    LazyView<UILabel> llTermsAndCondition_;

    std::optional<std::string> emiSelectionMessageForSavedCards_;
    // The library's screens are being dismissed (paid, closed or timed out).
    bool closing_ = false;
    std::shared_ptr<SavedCardSelection> savedCardSelection_;
    // The leading digits (at most six) of the last offer look-up, and the BIN the EMI field was
    // last set up for; none before the first.
    std::optional<std::string> lastOfferBin_;
    std::optional<std::string> lastEmiBin_;
    std::shared_ptr<platform::NotificationObserverToken> offerSelectedObservation_;
    std::shared_ptr<platform::NotificationObserverToken> offerDeselectedObservation_;
    std::shared_ptr<platform::NotificationObserverToken> keyboardShowObservation_;
    std::shared_ptr<platform::NotificationObserverToken> keyboardHideObservation_;
};

}  // namespace kestrova
