// The Remember Me row and the mobile-number views. The number views are single instances that the
// section under the row, the login page and the number change page share; whoever shows them
// lays them out again.

#include "kestrova/cards/CardsLook.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"

namespace kestrova {

using platform::CGRect;
using platform::UIColor;
using platform::UIControl;

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeViewRememberMe() {
    auto row = std::make_shared<UIView>();
    applyFieldBorder(*row);
    row->setBackgroundColor(uiHandler().colorStore.color_background);
    frames::setCenterX(*row, view()->center().x);
    return row;
}

std::shared_ptr<platform::UISwitch> CardsPaymentViewController::makeSwitchView() {
    // UISwitch keeps its own system size, so only the origin of this frame has an effect.
    auto control = std::make_shared<platform::UISwitch>(CGRect{0, 0, 15, 8});
    control->setOnTintColor(uiHandler().colorStore.primary_color);
    // The switch gets a bare pointer to this controller, which does not keep the controller alive.
    control->addTarget(this, &CardsPaymentViewController::switchIsChanged,
                       UIControl::Event::valueChanged);
    return control;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlRememberMe() {
    auto label = std::make_shared<UILabel>(CGRect{0, 0, 120, 30});
    label->setFont(K::UI::font(K::UI::FontStyle::regular, 16));
    label->setTextColor(UIColor::black());
    return label;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeBottomView() {
    auto section = std::make_shared<UIView>(CGRect{0, 0, view()->frame().width(), 220});
    // Clipping hides whatever lies beyond the section's bounds. With the heights set in the
    // factories, the label ends at 60, the number box spans 70 to 110 and the example 120 to 140,
    // all within 220.
    section->setClipsToBounds(true);
    section->setBackgroundColor(uiHandler().colorStore.color_bottom_view);
    return section;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlForSecurityLabel() {
    // Only the top and the height of 60 last; layoutMobileNumberSection sets the width and centre,
    // and places the number box from this label's bottom edge.
    auto label = std::make_shared<UILabel>(CGRect{20, 0, 0, 60});
    label->setNumberOfLines(2);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextAlignment(platform::NSTextAlignment::justified);
    label->setAdjustsFontSizeToFitWidth(true);
    return label;
}

std::shared_ptr<platform::UIView> CardsPaymentViewController::makeViewMobileNumber() {
    // The height of 40 is the one that counts: the field and the confirm button copy it during
    // layout.
    auto box = std::make_shared<UIView>(CGRect{0, 0, 0, 40});
    box->setBackgroundColor(UIColor::white());
    applyFieldBorder(*box);
    return box;
}

std::shared_ptr<platform::UIImageView>
CardsPaymentViewController::makePhoneNumberCountryImageView() {
    auto flag = std::make_shared<UIImageView>(CGRect::zero());
    setImageFromBundle(*flag, "bd");
    return flag;
}

std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfMobileNumber() {
    auto field = std::make_shared<UITextField>(CGRect::zero());
    field->setPlaceholder("Mobile Number");
    field->setBorderStyle(platform::UITextBorderStyle::none);
    // Every supported system has the ASCII-capable number pad.
    field->setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
    // editingChanged fires for the user's edits, not when code assigns the text, so such code must
    // call the handler itself if it needs it.
    field->addTarget(this, &CardsPaymentViewController::textFieldDidChange,
                     UIControl::Event::editingChanged);
    return field;
}

std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeConfirmBtn() {
    auto button = std::make_shared<UIButton>(CGRect::zero());
    auto& colors = uiHandler().colorStore;
    // This is only the starting colour; the button's enabled state is not touched here.
    button->setBackgroundColor(colors.color_confirm_btn_disable);
    button->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::bold, 16));
    button->setTitleColor(colors.color_white, UIControl::State::normal);
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::confirmButtonTapped));
    return button;
}

std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlExPhoneNumber() {
    auto label = std::make_shared<UILabel>(CGRect::zero());
    label->setNumberOfLines(1);
    label->setAdjustsFontSizeToFitWidth(true);
    // The text may shrink to half its font size, for example from 16 to 8 points, before it is cut
    // off.
    label->setMinimumScaleFactor(0.5);
    label->setTextAlignment(platform::NSTextAlignment::justified);
    return label;
}

// Puts the example label over the bottom 20 points of phoneNumberView(): if that view ends at 200,
// the label spans 180 to 200. llExPhoneNumber is read directly, not through an accessor call, so
// it must be set beforehand.
void CardsPaymentViewController::layoutExamplePhoneLabel() {
    llExPhoneNumber->setAttributedText(mobileNumberExampleText());
    llExPhoneNumber->setFrame(CGRect{10, frames::maxY(*phoneNumberView()) - 20, 140, 20});
    savedCardView()->addSubview(llExPhoneNumber);
}

// Works from top to bottom, as each frame is derived from the one before. Adding a view to the
// container takes it out of its previous parent, so the last caller holds the shared views.
void CardsPaymentViewController::layoutMobileNumberSection(
    const std::shared_ptr<UIView>& container) {
    // This centre is in the root view's coordinates, so the container's left edge should line up
    // with the root's.
    const auto rootCenterX = view()->center().x;
    // The Remember Me row must have its width by now; a width of 0 would make the label -10 wide.
    const auto rowWidth = viewRememberMe()->frame().width();

    auto label = llForSecurityLabel();
    frames::setWidth(*label, rowWidth - 10);
    frames::setCenterX(*label, rootCenterX);
    container->addSubview(label);

    auto box = viewMobileNumber();
    frames::setY(*box, frames::maxY(*label) + 10);
    frames::setWidth(*box, rowWidth);
    frames::setCenterX(*box, rootCenterX);
    // Read after the box gets its width, because the factory leaves it at 0.
    const auto boxWidth = box->bounds().width();
    const auto boxHeight = box->bounds().height();
    const CGFloat buttonWidth = 70;
    const CGFloat flagWidth = 30;
    // With a box 340 wide, the button spans 270 to 340, the flag 230 to 260 and the field 10 to
    // 230.
    confirmBtn()->setFrame(CGRect{boxWidth - buttonWidth, 0, buttonWidth, boxHeight});
    box->addSubview(confirmBtn());
    phoneNumberCountryImageView()->setFrame(
        CGRect{boxWidth - (buttonWidth + flagWidth + 10), 0, flagWidth, 20});
    // 20 is half the box height of 40, so change both together.
    frames::setCenterY(*phoneNumberCountryImageView(), 20);
    box->addSubview(phoneNumberCountryImageView());
    tfMobileNumber()->setFrame(CGRect{10, 0, boxWidth - (flagWidth + buttonWidth + 20), boxHeight});
    box->addSubview(tfMobileNumber());
    container->addSubview(box);
    container->bringSubviewToFront(box);

    // Needs the field's frame from above, since the example takes its width.
    llExPhoneNumber->setFrame(
        CGRect{10, frames::maxY(*box) + 10, tfMobileNumber()->frame().width(), 20});
    llExPhoneNumber->setAttributedText(mobileNumberExampleText());
    container->addSubview(llExPhoneNumber);
}

}  // namespace kestrova
