// The payment screen's controls outside the header and the pages (built on first use), its
// language texts, and its face to its pages (KestrovaPaymentDelegate) for the pay button, the
// payment method and the selected gateway.

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

// Empty until the theme is set. The builders read it once, so a control keeps the colour that held
// when it was first asked for.
std::optional<platform::UIColor> primaryColor() { return uiHandler().colorStore.primary_color; }

// Makes the two labels of the amounts row alike except for alignment. Zero lines means no limit,
// so a long amount wraps at words instead of being cut.
std::shared_ptr<platform::UILabel> makeAmountLabel(platform::NSTextAlignment alignment) {
    auto label = std::make_shared<platform::UILabel>(platform::CGRect{});
    label->setTextColor(primaryColor());
    label->setFont(K::UI::font(K::UI::FontStyle::regular, 12));
    label->setNumberOfLines(0);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextAlignment(alignment);
    return label;
}

// Replaces the height and keeps the origin and width. The amounts row is collapsed to 0 and opened
// again through this, together with its hidden flag.
void setBoundsHeight(platform::UIView& view, double height) {
    platform::CGRect bounds = view.bounds();
    bounds.size.height = height;
    view.setBounds(bounds);
}

}  // namespace

// ---- Builders -----------------------------------------------------------------------------------

const std::shared_ptr<platform::UISegmentedControl>&
KestrovaHomeViewController::languageSegmentControl() {
    // Builds the control on the first call and returns the same one afterwards. The other
    // accessors here work the same way, so merely asking for a control may create it.
    if (!languageSegmentControl_) makeLanguageSegmentControl();
    return languageSegmentControl_;
}

void KestrovaHomeViewController::makeLanguageSegmentControl() {
    auto control = std::make_shared<platform::UISegmentedControl>(
        std::vector<std::string>{"English", "বাংলা"});
    languageSegmentControl_ = control;
    control->setTitleTextAttributes(
        platform::NSAttributes{{platform::NSAttributedStringKey::font,
                                K::UI::font(K::UI::FontStyle::bold, 10)}},
        platform::UIControl::State::normal);
    // Sizing to fit settles the width from the titles, so it has to follow the font; the height it
    // gives is then replaced by 25.
    control->sizeToFit();
    platform::CGRect frame = control->frame();
    frame.origin = {10, K::UI::statusBarHeight() + 10};
    frame.size.height = 25;
    control->setFrame(frame);
    // Segment 0 is English and 1 is Bangla, the same mapping chnageLanguage reads back. The two
    // must change together.
    control->setSelectedSegmentIndex(languageHandler().currentLanguage() == Language::English ? 0
                                                                                              : 1);
    // UIKit has a separate tint for the selected segment from version 13 on; earlier systems take
    // the general tint.
    if (platform::UIDevice::current().systemMajorVersion() >= 13) {
        control->setSelectedSegmentTintColor(primaryColor());
    } else {
        control->setTintColor(primaryColor());
    }
    // The target is added last, so setting the initial segment above cannot reach chnageLanguage.
    control->addTarget(this, &KestrovaHomeViewController::chnageLanguage,
                       platform::UIControl::Event::valueChanged);
}

const std::shared_ptr<platform::UIButton>& KestrovaHomeViewController::logoutBtn() {
    if (!logoutBtn_) makeLogoutBtn();
    return logoutBtn_;
}

void KestrovaHomeViewController::makeLogoutBtn() {
    // No title is set here; setLanguageTexts supplies it, and again after each language change.
    logoutBtn_ = std::make_shared<platform::UIButton>(platform::CGRect{0, 0, 100, 20});
    logoutBtn_->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::regular, 14));
    logoutBtn_->setTitleColor(primaryColor(), platform::UIControl::State::normal);
    logoutBtn_->setContentHorizontalAlignment(platform::UIControl::ContentHorizontalAlignment::left);
    logoutBtn_->addTarget(this, &KestrovaHomeViewController::logoutTap,
                          platform::UIControl::Event::touchUpInside);
}

const std::shared_ptr<platform::UILabel>& KestrovaHomeViewController::amountLabel() {
    if (!amountLabel_) amountLabel_ = makeAmountLabel(platform::NSTextAlignment::left);
    return amountLabel_;
}

const std::shared_ptr<platform::UILabel>& KestrovaHomeViewController::additionalFeeLabel() {
    if (!additionalFeeLabel_) additionalFeeLabel_ = makeAmountLabel(platform::NSTextAlignment::right);
    return additionalFeeLabel_;
}

const std::shared_ptr<platform::UIStackView>& KestrovaHomeViewController::amountsStackView() {
    if (!amountsStackView_) makeAmountsStackView();
    return amountsStackView_;
}

void KestrovaHomeViewController::makeAmountsStackView() {
    auto stack = std::make_shared<platform::UIStackView>();
    // The member is set before the calls below, so if one of them asks for the row again it gets
    // this one instead of starting a second.
    amountsStackView_ = stack;
    stack->setAxis(platform::UIStackView::Axis::horizontal);
    stack->setAlignment(platform::UIStackView::Alignment::fill);
    stack->setDistribution(platform::UIStackView::Distribution::fill);
    stack->setSpacing(5);
    // The order of adding is the order on screen: the amount on the left, the fee on the right.
    stack->addArrangedSubview(amountLabel());
    stack->addArrangedSubview(additionalFeeLabel());
    // The row hangs from the pager's bottom edge. The frame is read once, at building, so the
    // pager needs its place before the row is first asked for. The width leaves 10 points on
    // either side.
    const double top = pagerScroll()->frame().maxY();
    stack->setFrame({10, top, view()->bounds().width() - 20, 40});
}

const std::shared_ptr<platform::UIButton>& KestrovaHomeViewController::buttonPay() {
    if (!buttonPay_) makeButtonPay();
    return buttonPay_;
}

void KestrovaHomeViewController::makeButtonPay() {
    auto button = std::make_shared<platform::UIButton>();
    buttonPay_ = button;
    // Asking for the row's frame builds the row if need be, which in turn reads the pager. The
    // vertical order is therefore pager, amounts, pay button, whichever control is requested
    // first.
    const double top = amountsStackView()->frame().maxY();
    button->setFrame({0, top, view()->bounds().width(), payButtonHeight});
    button->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    button->setClipsToBounds(true);
    button->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::bold, 18));
    button->addTarget(this, &KestrovaHomeViewController::payButtonTapped,
                      platform::UIControl::Event::touchUpInside);
    // The button starts disabled and in the matching colour; setPayButtonEnabled later changes
    // both together.
    button->setEnabled(false);
    button->setBackgroundColor(uiHandler().colorStore.color_confirm_btn_disable);
    setImageFromBundle(*button, "tap", platform::UIControl::State::normal);
}

// Shared builder of the round menu buttons. The slot is a reference to the member that keeps the
// button, so the caller finds its member filled on return, and the action is the method run on a
// tap.
void KestrovaHomeViewController::makeMenuButton(
    std::shared_ptr<platform::UIButton>& slot, const char* image, platform::CGRect frame,
    void (KestrovaHomeViewController::*action)(platform::UIButton*)) {
    auto button = std::make_shared<platform::UIButton>(frame);
    slot = button;
    setImageFromBundle(*button, image, platform::UIControl::State::normal);
    button->setClipsToBounds(true);
    button->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    button->setTintColor(primaryColor());
    button->setBackgroundColor(colorWithBytes(231, 232, 238, 1.0));
    // Half of the 35-point side the callers pass, which makes the button a circle; another size
    // needs another radius.
    button->layer()->cornerRadius = 17.5;
    button->addTarget(this, action, platform::UIControl::Event::touchUpInside);
}

const std::shared_ptr<platform::UIButton>& KestrovaHomeViewController::btnCustomerCare() {
    if (!btnCustomerCare_) {
        makeMenuButton(btnCustomerCare_, "headphone", {0, 0, 35, 35},
                       &KestrovaHomeViewController::customerCareButtonTapped);
    }
    return btnCustomerCare_;
}

const std::shared_ptr<platform::UIButton>& KestrovaHomeViewController::btnInfo() {
    if (!btnInfo_) {
        // Placed after the customer care button, which is built first if missing: 35 + 10 = 45.
        const double x = btnCustomerCare()->frame().width() + 10;
        makeMenuButton(btnInfo_, "info", {x, 0, 35, 35},
                       &KestrovaHomeViewController::infoButtonTapped);
    }
    return btnInfo_;
}

const std::shared_ptr<platform::UIButton>& KestrovaHomeViewController::btnOffer() {
    if (!btnOffer_) {
        // Two buttons and two gaps of 10 lie before this one: 20 + 2 * 35 = 90.
        const double x = 20 + 2 * btnInfo()->frame().width();
        makeMenuButton(btnOffer_, "offer", {x, 0, 35, 35},
                       &KestrovaHomeViewController::offerButtonTapped);
    }
    return btnOffer_;
}

const std::shared_ptr<platform::UILabel>& KestrovaHomeViewController::btnOfferBadge() {
    if (!btnOfferBadge_) {
        auto badge = std::make_shared<platform::UILabel>(platform::CGRect{});
        btnOfferBadge_ = badge;
        badge->setFont(K::UI::font(K::UI::FontStyle::medium, 10));
        // Without a theme colour the badge is given no background. It also starts hidden and with
        // an empty frame, so whoever shows it has to give it a size and text.
        if (auto primary = primaryColor()) badge->setBackgroundColor(primary->withAlphaComponent(0.7));
        badge->setTextColor(platform::UIColor::white());
        badge->setClipsToBounds(true);
        badge->setHidden(true);
    }
    return btnOfferBadge_;
}

// ---- Language -----------------------------------------------------------------------------------

void KestrovaHomeViewController::chnageLanguage(platform::UISegmentedControl* sender) {
    // A call without a sender counts as index 0 and chooses English; every index other than 0
    // chooses Bangla.
    const int index = sender ? sender->selectedSegmentIndex() : 0;
    languageHandler().setLanguage(index == 0 ? Language::English : Language::Bangla);
}

// The argument is not needed, because the texts are fetched through localized(), which takes no
// language.
void KestrovaHomeViewController::languageChanged(Language language) {
    (void)language;
    setLanguageTexts();
}

// Writes every text that depends on the language again. It goes through the accessors, so controls
// not built yet are created here and get their titles at once.
void KestrovaHomeViewController::setLanguageTexts() {
    const auto& tabs = segmentControl();
    tabs->setTitle(localized(cardsText), 0);
    tabs->setTitle(localized(mobileBankingText), 1);
    tabs->setTitle(localized(netBankingText), 2);
    logoutBtn()->setTitle(localized(logoutText), platform::UIControl::State::normal);
    // The amount that applies stays; the language changes only its words.
    setPayButtonTitle(localized(payText) + " " + payableAmount(),
                      platform::UIControl::State::normal);
    // setSelectedGateway keeps only gateways that have both amounts, so the row shows two real
    // figures. With no gateway kept, the row is left as it is.
    if (selectedGateway) {
        amountLabel()->setText(localized(amountText) + " " +
                               selectedGateway->transAmt.value_or("") + " BDT");
        additionalFeeLabel()->setText(localized(additionalFeesText) + " " +
                                      selectedGateway->charge.value_or("") + " BDT");
        amountsStackView()->setHidden(false);
        setBoundsHeight(*amountsStackView(), amountsStackHeight);
    }
}

// The selected offer is hidden from the caller, not cleared, while another tab's method is active.
// Going back to a card method therefore brings it into force again.
std::shared_ptr<DiscountList> KestrovaHomeViewController::cardOffer() const {
    // Offers are for cards: a gateway of another tab is paid at its own amount. Before any page
    // has reported a method the card page is the one shown.
    const bool card = !paymentMethod || paymentMethod == PaymentMethod::CardPayment ||
                      paymentMethod == PaymentMethod::SavedCardPayment;
    return card ? selectedOffer : nullptr;
}

// The first source that exists wins: the card offer, then the kept gateway, then the session. With
// an offer of 900 and a gateway of 1000, the card page gives 900 and a mobile banking page 1000. A
// source that exists without an amount gives an empty text and does not fall through to the next.
std::string KestrovaHomeViewController::payableAmount() const {
    if (const auto offer = cardOffer()) return offer->payableAmt.value_or("");
    if (selectedGateway) return selectedGateway->payableAmt.value_or("");
    return sessionAmount();
}

// Empty until a session reply with an amount has arrived, so the pay title then shows its word
// alone.
std::string KestrovaHomeViewController::sessionAmount() const {
    const auto& reply = dataHandler().gwProcessResponse;
    return reply && reply->amount ? *reply->amount : "";
}

// ---- The pages' face ----------------------------------------------------------------------------

void KestrovaHomeViewController::setPayButtonEnabled(bool enabled) {
    // An automatic selection keeps the button enabled even when a page asks to disable it; an
    // unset flag counts as no such selection.
    const bool effective = enabled || dataHandler().hasAnAutoSelection.value_or(false);
    const auto& button = buttonPay();
    button->setEnabled(effective);
    const ColorStore& colors = uiHandler().colorStore;
    // The theme colour is optional and the disabled colour is not, so the latter is wrapped to
    // give both branches one type.
    button->setBackgroundColor(effective ? colors.primary_color
                                         : std::optional(colors.color_confirm_btn_disable));
}

void KestrovaHomeViewController::setPayButtonTitle(const std::string& title,
                                                   platform::UIControl::State state) {
    buttonPay()->setTitle(title, state);
}

void KestrovaHomeViewController::setPaymentMethod(PaymentMethod method) {
    paymentMethod = method;
    // Only the first method reported also becomes the previous one. Later changes leave it alone
    // until setPreviousPaymentMethod is called.
    if (!previousPaymentMethod) previousPaymentMethod = method;
    followChosenPages();
}

void KestrovaHomeViewController::setPreviousPaymentMethod(PaymentMethod method) {
    previousPaymentMethod = method;
}

std::shared_ptr<DiscountList> KestrovaHomeViewController::currentOffer() { return selectedOffer; }

// Builds the button if needed, so a page gets a real frame even when it asks first.
platform::CGRect KestrovaHomeViewController::payButtonFrame() { return buttonPay()->frame(); }

// Updates the pay title in every case, but keeps the gateway and shows the amounts row only when
// the gateway has both a charge and a transaction amount. All other cases run to the end, where
// the gateway is dropped and the row collapsed.
void KestrovaHomeViewController::setSelectedGateway(const std::optional<Desc>& gateway) {
    followChosenPages();
    const auto& stack = amountsStackView();
    if (gateway) {
        // The card page reports its card's gateway on every keystroke; an offer applied to that
        // card stays the amount to pay. A grid's gateway takes no card offer.
        const auto offer = cardOffer();
        // With an offer of 900 on the card and a gateway amount of 1000, the title shows 900; on a
        // mobile banking page the offer is null and it shows 1000.
        const std::string amount =
            offer ? offer->payableAmt.value_or("") : gateway->payableAmt.value_or("");
        setPayButtonTitle(localized(payText) + " " + amount, platform::UIControl::State::normal);
        // Both figures are dereferenced below, so both must be present. A gateway missing either
        // has still set the title above.
        if (gateway->charge && gateway->transAmt) {
            selectedGateway = gateway;
            amountLabel()->setText(localized(amountText) + " " + std::string(*gateway->transAmt) +
                                   " BDT");
            additionalFeeLabel()->setText(localized(additionalFeesText) + " " +
                                          std::string(*gateway->charge) + " BDT");
            stack->setHidden(false);
            setBoundsHeight(*stack, amountsStackHeight);
            return;
        }
    } else {
        // With no gateway, an offer applied to the card is the amount to pay.
        const auto offer = cardOffer();
        // The kept gateway is not consulted, as payableAmount would do, because it is only dropped
        // below.
        const std::string amount = offer ? offer->payableAmt.value_or("") : sessionAmount();
        setPayButtonTitle(localized(payText) + " " + amount, platform::UIControl::State::normal);
    }
    // Reached without a gateway and with one that lacks a figure. Clearing it also keeps
    // setLanguageTexts from showing the row again with old amounts.
    selectedGateway.reset();
    stack->setHidden(true);
    setBoundsHeight(*stack, 0);
}

}  // namespace kestrova
