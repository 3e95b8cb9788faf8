// The two one-time-password pages: the login page (instruction, six code boxes, "Change Number"
// and a countdown that turns into "Resend OTP") and the card page, which adds a summary of the
// card being saved and "Change Card".

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/widgets/QelOTPViews.h"

namespace kestrova {

using K::UI::FontStyle;
using platform::CGRect;
using platform::UIColor;
using platform::UIControl;

namespace {

// Gives every text button on both pages the same look. It sets no title and no action, so each
// builder wires its own handler and the title has to be set elsewhere.
std::shared_ptr<platform::UIButton> makeOtpButton(const CGRect& frame, double fontSize) {
    auto button = std::make_shared<platform::UIButton>(frame);
    button->setBackgroundColor(UIColor::clear());
    button->titleLabel()->setFont(K::UI::font(FontStyle::medium, fontSize));
    button->setTitleColor(uiHandler().colorStore.primary_color, UIControl::State::normal);
    return button;
}

// The label starts with an empty text, so it takes its place on the page without showing anything
// until a countdown writes to it.
std::shared_ptr<platform::UILabel> makeTimerLabel(const CGRect& frame, double fontSize) {
    auto label = std::make_shared<platform::UILabel>(frame);
    label->setText(std::string());
    label->setTextColor(uiHandler().colorStore.primary_color);
    label->setFont(K::UI::font(FontStyle::medium, fontSize));
    return label;
}

}  // namespace

// Each call makes a new entry, because the two pages need one each: a view can sit under only one
// parent. All the properties are assigned before setUpFields(), so that it runs on the final
// configuration; a property added later belongs above that call.
std::shared_ptr<QelOTPViews> CardsPaymentViewController::makeCodeEntry() {
    auto entry = std::make_shared<QelOTPViews>(CGRect{0, 0, viewBounds().width() - 20, 100});
    auto& colors = uiHandler().colorStore;
    entry->otpFieldsCount = 6;
    // Six boxes have five gaps, so the gaps take 5 * 5 = 25 points on a small model and 5 * 16 =
    // 80 on the others.
    entry->otpFieldSeparatorSpace = isSmallIPhone() ? 5 : 16;
    entry->otpFieldDefaultBorderColor = colors.color_confirm_btn_disable;
    // The primary colour is optional, while this border needs a definite colour, hence black when
    // none is set.
    entry->otpFieldEnteredBorderColor = colors.primary_color.value_or(UIColor::black());
    entry->otpFieldBorderWidth = 2;
    // Both entries report to this one screen, and the otpView callbacks carry no sender. Code
    // handling them has to learn from other state, such as VISIBLE_VIEW, which page a code was
    // typed on.
    entry->setDelegate(this);
    entry->shouldAllowIntermediateEditing = false;
    entry->setUpFields();
    return entry;
}

// Shared by both pages. The width leaves 20 points on each side once the label is centred. The y
// of 30 holds only on the login page; the card page moves its label under "Change Card".
std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeInstructionLabel() {
    auto label = std::make_shared<UILabel>(CGRect{0, 30, viewBounds().width() - 40, 60});
    frames::setCenterX(*label, view()->center().x);
    label->setNumberOfLines(2);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextAlignment(platform::NSTextAlignment::justified);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

// ---- Login page ----

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeOtpView() {
    // Runs once, on the first read of otpView(), and starts the countdown as part of the build.
    // Code that only wants to know whether the page exists must use otpView_.ifBuilt(), as
    // didLogout() does; reading the accessor would build the page and set the countdown going.
    const auto bounds = viewBounds();
    auto page = std::make_shared<UIView>(CGRect{0, 0, bounds.width(), bounds.height()});
    page->addSubview(otpLabel());
    auto entry = qelOTPVIEW();
    // Each y comes from the view above, so the order of these steps matters. The label ends at 30
    // + 60 = 90, where the entry starts; an entry 100 high then puts the bottom row at 190.
    frames::setY(*entry, frames::maxY(*otpLabel()));
    frames::setCenterX(*entry, page->bounds().midX());
    page->addSubview(entry);
    frames::setY(*btnOtpChangeNumber(), frames::maxY(*entry));
    page->addSubview(btnOtpChangeNumber());
    // The same y as the "Change Number" button: the button takes the left end of the row and the
    // countdown the right.
    frames::setY(*llTimerLabel(), frames::maxY(*entry));
    page->addSubview(llTimerLabel());
    // Started last, when the label that shows the countdown is already placed on the page.
    startOtpTimer();
    return page;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeOtpLabel() {
    return makeInstructionLabel();
}

std::shared_ptr<QelOTPViews> CardsPaymentViewController::makeQelOTPVIEW() {
    return makeCodeEntry();
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnOtpChangeNumber() {
    auto button = makeOtpButton(CGRect{8, 0, 130, 20}, 14);
    button->addTarget(this, &CardsPaymentViewController::otpChangNumberButtonTapped,
                      UIControl::Event::touchUpInside);
    return button;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlTimerLabel() {
    // x plus width equals the page width, so the label ends at the right edge. The y of 0 is
    // replaced by the page builder.
    return makeTimerLabel(CGRect{viewBounds().width() - 130, 0, 130, 20}, 14);
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnResendOtp() {
    // Has the same frame as the login page's timer label, so it can take that label's place.
    // makeOtpView() does not add it, and its y stays 0 until the code that shows it sets one.
    auto button = makeOtpButton(CGRect{viewBounds().width() - 130, 0, 130, 20}, 14);
    button->addTarget(this, &CardsPaymentViewController::otpResendBtnTapped,
                      UIControl::Event::touchUpInside);
    return button;
}

// ---- Card page ----

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeUnsavedOtpView() {
    // Showing the card page closes Remember Me's section: the number is being verified here.
    VISIBLE_VIEW = viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT);
    switchRememberMeOff();
    isRememberMeOpen = false;
    // The height is summed afresh for this page, block by block below. Without the reset the
    // height of the form shown before would be counted in.
    contentSize = 0;
    bottomView()->setHidden(true);
    hideHelp();

    const auto bounds = viewBounds();
    auto page = std::make_shared<UIView>(CGRect{0, 0, bounds.width(), bounds.height()});
    auto box = otpCardView();
    // The box is laid out from its right edge. On a page 375 wide the box is 355: the EMI box
    // spans 255 to 355, the brand image 205 to 235, and the number 20 to 175, since 355 - 200 =
    // 155.
    const auto boxWidth = box->frame().width();
    auto emiBox = otpEMIview();
    emiBox->setFrame(CGRect{boxWidth - 100, 0, 100, 40});
    box->addSubview(emiBox);
    auto brand = ivOtpCardImageView();
    brand->setFrame(CGRect{boxWidth - 150, 0, 30, 30});
    // Needs the EMI box's frame set above: its centre is at 20, so the 30-point image runs from 5
    // to 35 in the 40-point box.
    frames::setCenterY(*brand, emiBox->center().y);
    box->addSubview(brand);
    auto masked = llOtpCardNumber();
    frames::setX(*masked, 20);
    frames::setWidth(*masked, boxWidth - 200);
    frames::setCenterY(*masked, 20);
    box->addSubview(masked);
    frames::setCenterX(*box, page->bounds().midX());
    page->addSubview(box);
    contentSize += box->frame().height();

    auto changeCard = btnOtpChangeCard();
    // The box spans 20 to 60, so this button goes from 80 to 100, the instruction from 110 to 170,
    // and the code entry starts at 170.
    frames::setY(*changeCard, frames::maxY(*box) + 20);
    page->addSubview(changeCard);
    contentSize += changeCard->frame().height() + 20;

    auto label = otpCardLabel();
    frames::setY(*label, frames::maxY(*changeCard) + 10);
    page->addSubview(label);
    contentSize += label->frame().height() + 10;

    auto entry = qelOTPCARDVIEW();
    frames::setY(*entry, frames::maxY(*label));
    frames::setCenterX(*entry, page->bounds().midX());
    page->addSubview(entry);
    contentSize += entry->frame().height();

    frames::setY(*btnOtpCardChangeNumber(), frames::maxY(*entry));
    page->addSubview(btnOtpCardChangeNumber());
    contentSize += entry->frame().height() + 10;
    frames::setY(*llOtpCardTimerLabel(), frames::maxY(*entry));
    page->addSubview(llOtpCardTimerLabel());

    // Sets the size directly instead of through setScrollContentSize(), so a change to the
    // small-screen addition of 50 has to be made in both places.
    scrollView()->setContentSize(
        platform::CGSize{bounds.width(), contentSize + (isSmallIPhone() ? 50 : 0)});
    startOtpCardTimer();
    return page;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeOtpCardView() {
    auto box = std::make_shared<UIView>(CGRect{0, 20, viewBounds().width() - 20, 40});
    auto& colors = uiHandler().colorStore;
    box->setBackgroundColor(colors.otp_card_background_color);
    box->layer()->borderWidth = 0.9;
    box->layer()->borderColor = colors.otp_card_border_color;
    return box;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeOtpEMIview() {
    // Only the size counts here; makeUnsavedOtpView() sets the final frame, at the right end of
    // the card box.
    auto box = std::make_shared<UIView>(CGRect{0, 0, 100, 40});
    box->layer()->borderWidth = 0.9;
    box->layer()->borderColor = uiHandler().colorStore.otp_card_border_color;
    box->addSubview(llOtpEMIlabel());
    return box;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlOtpEMIlabel() {
    auto label = std::make_shared<UILabel>(CGRect{0, 0, 100, 40});
    label->setText("No EMI");
    label->setFont(K::UI::font(FontStyle::regular, 16));
    label->setTextColor(uiHandler().colorStore.primary_color);
    label->setTextAlignment(platform::NSTextAlignment::center);
    return label;
}

std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvOtpCardImageView() {
    // Starts with no size; the image stays invisible until makeUnsavedOtpView() gives it its 30 by
    // 30 frame.
    auto image = std::make_shared<UIImageView>(CGRect::zero());
    setImageFromBundle(*image, "visa");
    image->setClipsToBounds(true);
    image->setContentMode(UIView::ContentMode::scaleAspectFit);
    return image;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlOtpCardNumber() {
    // The width is 0 because it depends on the card box, and makeUnsavedOtpView() fills it in.
    // Centred on y 20, the 28-point label runs from 6 to 34.
    auto label = std::make_shared<UILabel>(CGRect{0, 0, 0, 28});
    label->setText("**** **** **** 8633");
    label->setFont(K::UI::font(FontStyle::regular, 16));
    label->setTextAlignment(platform::NSTextAlignment::center);
    label->setTextColor(uiHandler().colorStore.otp_card_number_font_color);
    return label;
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnOtpChangeCard() {
    auto button = makeOtpButton(CGRect{0, 0, 130, 20}, 15);
    // Wired through a tap recognizer, and the handler takes no sender, unlike the "Change Number"
    // handlers, which receive the button.
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::changeCardBtnTapped));
    return button;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeOtpCardLabel() {
    return makeInstructionLabel();
}

std::shared_ptr<QelOTPViews> CardsPaymentViewController::makeQelOTPCARDVIEW() {
    return makeCodeEntry();
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnOtpCardChangeNumber() {
    auto button = makeOtpButton(CGRect{10, 0, 130, 20}, 15);
    button->addTarget(this, &CardsPaymentViewController::otpCardChangNumberButtonTapped,
                      UIControl::Event::touchUpInside);
    return button;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlOtpCardTimerLabel() {
    return makeTimerLabel(CGRect{viewBounds().width() - 115, 0, 130, 20}, 12);
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnOtpCardResendOtp() {
    // Like its login counterpart, it is not added by the page builder and keeps y 0 until it is
    // placed.
    auto button = makeOtpButton(CGRect{viewBounds().width() - 130, 0, 130, 20}, 15);
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::otpCardResendBtnTapped));
    return button;
}

}  // namespace kestrova
