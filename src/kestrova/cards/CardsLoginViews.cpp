// The customer login page (a greeting, the mobile number with its Verify button, "Change Number"
// and "Skip This Step") and the mobile-number change page.

#include <cmath>

#include "kestrova/cards/CardsLook.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"

namespace kestrova {

using platform::CGRect;
using platform::UIControl;

namespace {

// Drops the origin and cuts any fraction from the size, so 375.5 by 667.25 at any position becomes
// 0, 0, 375, 667.
CGRect wholePointBounds(const CGRect& bounds) {
    return CGRect{0, 0, std::trunc(bounds.width()), std::trunc(bounds.height())};
}

}  // namespace

// Both button builders read the bottom edge of the phone block, so its y and height must be set
// before they run: 120 + 150 - 20 puts the buttons at y 250.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeSavedCardView() {
    auto page = std::make_shared<UIView>(wholePointBounds(view()->bounds()));
    page->addSubview(welcomeView());
    auto phone = phoneNumberView();
    frames::setY(*phone, 120);
    // The block is built with height 0 and clips its content, so without this height nothing in it
    // would show.
    frames::setHeight(*phone, 150);
    page->addSubview(phone);
    page->addSubview(btnChangeNumber());
    page->addSubview(btnSkipStep());
    return page;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeWelcomeView() {
    auto block = std::make_shared<UIView>(CGRect{0, 0, viewBounds().width(), 120});
    block->addSubview(llWelcomeBack());
    block->addSubview(llCustomerName());
    // The line is built at x 0 and 20 points narrower than the page; centring turns that into a
    // margin of 10 on each side when the view's centre is half the page width.
    frames::setCenterX(*seperatorView(), view()->center().x);
    block->addSubview(seperatorView());
    return block;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlWelcomeBack() {
    auto label = std::make_shared<UILabel>(CGRect{0, 25, viewBounds().width(), 20});
    label->setTextAlignment(platform::NSTextAlignment::center);
    label->setNumberOfLines(1);
    label->setFont(K::UI::font(K::UI::FontStyle::thin, 16));
    return label;
}

// Placed from the greeting's frame: 25 + 20 + 10 gives y 55, so the name ends at 75, above the
// separator at 99.5.
std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlCustomerName() {
    auto label = std::make_shared<UILabel>(
        CGRect{0, frames::maxY(*llWelcomeBack()) + 10, viewBounds().width(), 20});
    label->setTextAlignment(platform::NSTextAlignment::center);
    label->setNumberOfLines(1);
    label->setFont(K::UI::font(K::UI::FontStyle::bold, 16));
    return label;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeSeperatorView() {
    auto line = std::make_shared<UIView>(CGRect{0, 99.5, viewBounds().width() - 20, 0.5});
    line->setBackgroundColor(uiHandler().colorStore.seperator_color);
    return line;
}

// The label and the number box are shared views. otpCardChangNumberButtonTapped later adds the
// same two to the change page, which takes them out of this block, since a view has one parent at
// a time.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makePhoneNumberView() {
    auto block = std::make_shared<UIView>(CGRect{0, 0, viewBounds().width() - 10, 0});
    block->setClipsToBounds(true);
    const auto rootCenterX = view()->center().x;
    const auto blockWidth = block->frame().width();

    auto label = llForSecurityLabel();
    label->setAttributedText(
        emphasized(localized(youAreAlreadyRegisteredText), localized(mobileNumberText),
                   platform::NSAttributedStringKey::font, K::UI::font(K::UI::FontStyle::bold, 16)));
    frames::setWidth(*label, blockWidth - 10);
    frames::setHeight(*label, 60);
    // The centre is the page's, not the block's. On a page 375 wide with its centre at 187.5, the
    // block is 365 and the label 355, so the label runs from 10 to 365 and ends at the block's
    // right edge.
    frames::setCenterX(*label, rootCenterX);
    block->addSubview(label);

    auto box = viewMobileNumber();
    frames::setY(*box, frames::maxY(*label) + 10);
    frames::setWidth(*box, blockWidth - 10);
    frames::setCenterX(*box, rootCenterX);
    block->addSubview(box);

    // The box is filled from its right edge. At a width of 355 the button takes 285 to 355, the
    // flag 245 to 275 and the text field 10 to 245, so the field stops where the flag starts.
    const CGFloat buttonWidth = 70;
    const CGFloat flagWidth = 30;
    auto boxBounds = box->bounds();
    confirmBtn()->setFrame(
        CGRect{boxBounds.width() - buttonWidth, 0, buttonWidth, boxBounds.height()});
    box->addSubview(confirmBtn());
    boxBounds = box->bounds();
    phoneNumberCountryImageView()->setFrame(
        CGRect{boxBounds.width() - (buttonWidth + flagWidth + 10), 0, flagWidth, 20});
    frames::setCenterY(*phoneNumberCountryImageView(), 20);
    box->addSubview(phoneNumberCountryImageView());
    boxBounds = box->bounds();
    tfMobileNumber()->setFrame(
        CGRect{10, 0, boxBounds.width() - (flagWidth + buttonWidth + 20), boxBounds.height()});
    box->addSubview(tfMobileNumber());
    return block;
}

namespace {

std::shared_ptr<platform::UIButton> makeLinkButton(const CGRect& frame) {
    auto button = std::make_shared<platform::UIButton>(frame);
    button->setBackgroundColor(platform::UIColor::clear());
    button->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::medium, 15));
    button->setTitleColor(uiHandler().colorStore.primary_color, UIControl::State::normal);
    return button;
}

}  // namespace

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnChangeNumber() {
    // The button covers the last 20 points of the phone block. It can be seen and tapped there
    // because makeSavedCardView adds it after the block.
    auto button = makeLinkButton(CGRect{10, frames::maxY(*phoneNumberView()) - 20, 130, 20});
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::changNumberButtonTapped));
    return button;
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeBtnSkipStep() {
    auto button = makeLinkButton(
        CGRect{viewBounds().width() - 130, frames::maxY(*phoneNumberView()) - 20, 130, 20});
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::skipButtonTapped));
    // The example number and "Change Number" take turns: shouldChangeCharactersIn hides the
    // example once the number is complete. The label is dereferenced unchecked here, so it must
    // exist before this button is built.
    llExPhoneNumber->setHidden(false);
    return button;
}

// Building the page also marks it as the visible one, so it should be built only when it is about
// to be shown. It comes back empty; otpCardChangNumberButtonTapped fills it.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeMobileNumberChangeView() {
    VISIBLE_VIEW = viewTag(CardViewUIType::MOBILE_NUMBER_CHANGE_VIEW);
    return std::make_shared<UIView>(wholePointBounds(view()->bounds()));
}

}  // namespace kestrova
