// The card entry form: brand icons and Other Cards, the number with its EMI box, the offer strip,
// expiry and CVV, the holder's name, My Cards and the Remember Me row, stacked top to bottom
// while `contentSize` adds up their heights.

#include <cmath>

#include "kestrova/cards/CardsLook.h"
#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/cards/ViewFrames.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"

namespace kestrova {

using K::UI::FontStyle;
using platform::CGRect;
using platform::UIColor;
using platform::UIControl;

namespace {

// Clears both groups of shortcut buttons beside the keyboard, which would be of no use on the
// fields that call this: their text is set from code, after a choice in a picker.
void emptyInputAssistant(platform::UITextField& field) {
    field.inputAssistantItem().leadingBarButtonGroups.clear();
    field.inputAssistantItem().trailingBarButtonGroups.clear();
}

// Builds an icon at the origin, since the stack view that receives it decides its place. The image
// keeps its proportions inside the given size.
std::shared_ptr<platform::UIImageView> makeBrandIcon(platform::CGFloat width,
                                                     platform::CGFloat height,
                                                     const std::string& image) {
    auto icon = std::make_shared<platform::UIImageView>(CGRect{0, 0, width, height});
    icon->setClipsToBounds(true);
    icon->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    setImageFromBundle(*icon, image);
    return icon;
}

}  // namespace

// `contentSize` has to start from zero because `makeContainerView` adds each row to it. The final
// value is then read back from the container's own height, with 50 points of room below, so a
// container 600 high gives a page and a `contentSize` of 650.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeUnSavedCardView() {
    const auto bounds = view()->bounds();
    auto page = std::make_shared<UIView>(
        CGRect{0, 0, std::trunc(bounds.width()), std::trunc(bounds.height())});
    contentSize = 0;
    page->addSubview(containerView());
    contentSize = containerView()->frame().height() + 50;
    frames::setHeight(*page, contentSize);
    setScrollContentSize(true);
    return page;
}

// Lays the rows out from top to bottom, each placed from the bottom edge of the one above it. The
// order of the blocks therefore matters: a row needs its final y and height before the next is
// placed. A new row has to be added both to this chain and to `contentSize`.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeContainerView() {
    const auto pageWidth = view()->frame().width();
    auto container = std::make_shared<UIView>(CGRect{0, 0, pageWidth, 0});
    auto top = unSavedTopSection();
    container->addSubview(top);

    // Brands: Visa, Mastercard, American Express from left to right.
    auto stack = cardStackView();
    // The three icons share the 120 points equally and without spacing, so each gets 40, whatever
    // width it was built with.
    frames::setWidth(*stack, 120);
    frames::setHeight(*stack, unsavedTopSectionHeight);
    frames::setX(*stack, 10);
    stack->setAxis(platform::UIStackView::Axis::horizontal);
    stack->setDistribution(platform::UIStackView::Distribution::fillEqually);
    stack->setSpacing(0);
    ivMaster = makeBrandIcon(creditCardWidth, unsavedTopSectionHeight, "master_card_active");
    ivVisa = makeBrandIcon(creditCardWidth, unsavedTopSectionHeight, "visa_card_active");
    ivAmex = makeBrandIcon(creditCardWidth, unsavedTopSectionHeight, "american_express_active");
    // The indices set the order on screen, not the order in which the icons were created above.
    stack->insertArrangedSubview(ivVisa, 0);
    stack->insertArrangedSubview(ivMaster, 1);
    stack->insertArrangedSubview(ivAmex, 2);
    // 15 is also the middle of the Other Cards button, which is 30 high and starts at y 0, so the
    // brands and the button share one centre line.
    frames::setCenterY(*stack, 15);
    top->addSubview(stack);

    auto other = otherCardsBtn();
    const auto topWidth = top->frame().width();
    // The button is set against the right edge and the card image 5 points to its left. With a
    // width of 375 the button, 100 wide, starts at 275, and the image, 20 wide, runs from 250 to
    // 270.
    frames::setX(*other, topWidth - other->frame().width());
    top->addSubview(other);
    auto otherImage = ivOtherCardImage();
    frames::setCenterY(*otherImage, other->center().y);
    frames::setX(*otherImage,
                 topWidth - (other->frame().width() + otherImage->frame().width() + 5));
    top->addSubview(otherImage);
    // The extra 10 is the gap above the top section, whose frame starts at y 10.
    contentSize += top->frame().height() + 10;

    auto numberRow = enterCardNumberView();
    frames::setY(*numberRow, frames::maxY(*top) + extraPading);
    container->addSubview(numberRow);
    contentSize += numberRow->frame().height();

    auto offer = viewOfferSection();
    frames::setY(*offer, frames::maxY(*numberRow) + extraPading);
    container->addSubview(offer);
    // The strip is still closed at this point and has height 0, so this adds only the 10.
    contentSize += offer->frame().height() + 10;

    auto expiryRow = enterCvvExpiryDateView();
    frames::setY(*expiryRow, frames::maxY(*offer) + extraPading);
    // 20 points narrower and centred on the number row, this row gets a margin of 10 on each side:
    // 355 wide from x 10 when the page is 375. The holder's box and the Remember Me row copy this
    // width.
    frames::setWidth(*expiryRow, numberRow->frame().width() - 20);
    frames::setHeight(*expiryRow, 40);
    frames::setCenterX(*expiryRow, numberRow->center().x);
    container->addSubview(expiryRow);
    contentSize += expiryRow->frame().height() + extraPading;
    // Both boxes were built with an x of their own, the expiry box at the left and the CVV box
    // from the middle, so they need no placing here.
    expiryRow->addSubview(textCardExpiryDateView());
    expiryRow->addSubview(cvvView());

    auto holder = holderNameView();
    // The additional 15 widens the gap above the holder's box; the same 15 goes into `contentSize`
    // below, and the two must be changed together.
    frames::setY(*holder, frames::maxY(*expiryRow) + extraPading + 15);
    frames::setWidth(*holder, expiryRow->frame().width());
    frames::setHeight(*holder, 40);
    frames::setCenterX(*holder, expiryRow->center().x);
    container->addSubview(holder);
    // The name field is centred on the box as measured in the container, so it starts 10 points
    // inside the box and runs 10 points past it.
    auto name = tfCardHolderName();
    name->setFrame(holder->bounds());
    name->setClipsToBounds(true);
    holder->addSubview(name);
    frames::setCenterX(*name, holder->center().x);
    name->setDelegate(this);
    contentSize += holder->frame().height() + extraPading + 15;

    auto myCards = myCradsBtn();
    frames::setY(*myCards, frames::maxY(*holder));
    frames::setX(*myCards, 5);
    container->addSubview(myCards);
    contentSize += myCards->frame().height() + 20;

    auto row = viewRememberMe();
    const auto& session = dataHandler().gwProcessResponse;
    // My Cards is offered only when the session carries `numberOfCardSaved`. The Remember Me row
    // then starts below the button; otherwise the button is hidden and the row moves up under the
    // holder's box. `skipButtonTapped` repeats the second position when it hides the button, so a
    // change of spacing belongs in both places.
    if (session && session->numberOfCardSaved) {
        frames::setY(*row, frames::maxY(*myCards));
        myCards->setHidden(false);
    } else {
        frames::setY(*row, frames::maxY(*holder) + extraPading + 15);
        myCards->setHidden(true);
    }

    frames::setWidth(*row, expiryRow->frame().width());
    frames::setHeight(*row, 90);
    frames::setCenterX(*row, view()->center().x);
    container->addSubview(row);
    // Read only after the row has its final width, because the help icon and the separator are
    // placed from the right edge.
    const auto rowWidth = row->frame().width();
    auto toggle = switchView();
    frames::setX(*toggle, 0);
    // The switch, its label and the help icon are all centred on 17.5, so they stay in line
    // although their heights differ.
    frames::setCenterY(*toggle, 17.5);
    row->addSubview(toggle);
    auto label = llRememberMe();
    frames::setX(*label, toggle->frame().width() + 10);
    frames::setCenterY(*label, 17.5);
    row->addSubview(label);
    auto helpIcon = ivHelpImageView();
    frames::setWidth(*helpIcon, 20);
    frames::setHeight(*helpIcon, 20);
    frames::setX(*helpIcon, rowWidth - 30);
    // The button takes the tap for the help icon, as an image view does not react to touches by
    // default. It starts hidden, and `switchIsChanged` shows or hides it together with the icon.
    buttonHelp = std::make_shared<UIButton>();
    buttonHelp->setFrame(CGRect{rowWidth - 30, 0, 20, 20});
    buttonHelp->setHidden(true);
    row->addSubview(buttonHelp);
    buttonHelp->addTarget(this, &CardsPaymentViewController::btnHelpTapped,
                          UIControl::Event::touchUpInside);
    frames::setCenterY(*helpIcon, 17.5);
    row->addSubview(helpIcon);
    auto separator = viewSeparateReminder();
    // A hairline half a point thick, hung from the label's bottom edge. The terms below hang from
    // the separator in turn, so moving the label moves both.
    separator->setFrame(CGRect{10, frames::maxY(*label) + 5, rowWidth - 20, 0.5});
    separator->setBackgroundColor(uiHandler().colorStore.separator_view_color);
    row->addSubview(separator);
    auto terms = llTermsAndCondition();
    terms->setFont(K::UI::font(FontStyle::regular, 15));
    terms->setFrame(CGRect{10, frames::maxY(*separator) + 5, separator->frame().width(), 40});
    // Labels ignore touches by default; without this the tap recogniser added next would not fire.
    terms->setUserInteractionEnabled(true);
    terms->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::tapLabel));
    row->addSubview(terms);

    contentSize += frames::maxY(*row) + extraPading;
    // The frame is set first and the height second: the other way round, the view's bounds would
    // overwrite the height added up in `contentSize`. Since the container clips, a row missing
    // from that sum could be cut off at the bottom.
    container->setFrame(view()->bounds());
    frames::setHeight(*container, contentSize);
    container->setClipsToBounds(true);
    return container;
}

// The y of 10 is counted in `makeContainerView` when it adds this section's height to
// `contentSize`.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeUnSavedTopSection() {
    return std::make_shared<UIView>(
        CGRect{0, 10, view()->frame().width(), unsavedTopSectionHeight});
}

std::shared_ptr<platform::UIStackView> CardsPaymentViewController::makeCardStackView() {
    return std::make_shared<platform::UIStackView>();
}

// The width of 100 and the height of 30 are relied on in `makeContainerView`, which works out from
// them the right-hand position and the centre line of the card image.
std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeOtherCardsBtn() {
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 100, 30});
    button->titleLabel()->setFont(K::UI::font(FontStyle::bold, 14));
    button->setTitleColor(uiHandler().colorStore.primary_color, UIControl::State::normal);
    button->setClipsToBounds(true);
    // Taps arrive through a gesture recogniser here, while My Cards uses a touch-up target.
    button->addGestureRecognizer(std::make_shared<platform::UITapGestureRecognizer>(
        this, &CardsPaymentViewController::otherCardsAction));
    return button;
}

// The width of 20 is part of the sum that places this image to the left of the Other Cards button.
std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvOtherCardImage() {
    auto image = std::make_shared<UIImageView>(CGRect{0, 0, 20, 15});
    setImageFromBundle(*image, "card");
    return image;
}

// Puts the number box and the EMI box side by side in a row 40 high. The boxes set their own x and
// width as shares of the view's width, and this method only centres them vertically.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeEnterCardNumberView() {
    auto row = std::make_shared<UIView>(CGRect{0, 0, view()->frame().width(), 40});
    row->setBackgroundColor(UIColor::clear());
    auto numberBox = textFieldCardImageView();
    // A view's centre is measured in its parent, so it equals the row's own middle, 20, only while
    // the row sits at y 0. The children must be centred now, before `makeContainerView` moves the
    // row down.
    frames::setCenterY(*numberBox, row->center().y);
    row->addSubview(numberBox);
    auto emiBox = viewEMI();
    frames::setCenterY(*emiBox, row->center().y);
    row->addSubview(emiBox);
    return row;
}

// The box takes 70 percent of the view's width from x 10, and the field takes 80 percent of the
// box so that the brand icon has room at the right. On a view 375 wide the box is 262.5 and the
// field 210.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeTextFieldCardImageView() {
    auto box = std::make_shared<UIView>(CGRect{10, 0, view()->frame().width() * 0.7, 40});
    applyFieldBorder(*box);
    auto field = tfEnterCardNumber();
    field->setDelegate(this);
    removeLanguagebtn(*field);
    frames::setWidth(*field, box->frame().width() * 0.8);
    // `makeTfEnterCardNumber` has already registered `textFieldDidChange` for the same event, so
    // one edit calls both methods.
    field->addTarget(this, &CardsPaymentViewController::reformatAsCardNumber,
                     UIControl::Event::editingChanged);
    box->addSubview(field);
    auto icon = ivCardIcon();
    // Leaves 15 points between the icon, 30 wide, and the right edge of the box. Centring on the
    // box's own centre works because the box is at y 0 at this moment.
    icon->setFrame(CGRect{box->frame().width() - 30 - 15, 0, 30, 30});
    frames::setCenterY(*icon, box->center().y);
    box->addSubview(icon);
    return box;
}

// The icon has no image and no width yet; `makeTextFieldCardImageView` replaces this frame with
// one of 30 by 30.
std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvCardIcon() {
    auto icon = std::make_shared<UIImageView>(CGRect{0, 0, 0, 10});
    icon->setClipsToBounds(true);
    icon->setContentMode(UIView::ContentMode::scaleAspectFit);
    return icon;
}

// The width is 0 because it depends on the box, and `makeTextFieldCardImageView` fills it in.
std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfEnterCardNumber() {
    auto field = std::make_shared<UITextField>(CGRect{10, 0, 0, 40});
    field->setPlaceholder("Enter Card Number");
    // This content type lets the system offer a stored or scanned card number for the field.
    field->setTextContentType(platform::UITextContentType::creditCardNumber);
    field->setBorderStyle(platform::UITextBorderStyle::none);
    // This keypad enters ASCII digits whatever the device's language, which suits code that walks
    // the number one `char` at a time, as `emiSelected` does.
    field->setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
    field->addTarget(this, &CardsPaymentViewController::textFieldDidChange,
                     UIControl::Event::editingChanged);
    // Lets the labels inside the field shrink to 90 percent before their text is cut. Only labels
    // that exist at this moment are reached.
    for (const auto& sub : field->subviews()) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(sub)) {
            label->setAdjustsFontSizeToFitWidth(true);
            label->setMinimumScaleFactor(0.9);
        }
    }
    return field;
}

// The strip starts with height 0 and clips, so its icon and text are there but out of sight until
// `offerSelected` opens it to 30. Both are centred on 15, the middle of the open strip, not of the
// closed one. The y of 10 is replaced when the container places the strip.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeViewOfferSection() {
    auto strip = std::make_shared<UIView>(CGRect{0, 10, view()->frame().width(), 0});
    strip->setClipsToBounds(true);
    auto icon = ivOfferImage();
    icon->setFrame(CGRect{10, 0, 15, 15});
    frames::setCenterY(*icon, 15);
    icon->setTintColor(uiHandler().colorStore.primary_color);
    strip->addSubview(icon);
    auto text = llOfferText();
    // Starts to the right of the icon, which ends at x 25, and runs to the strip's right edge: 335
    // points on a strip of 375.
    text->setFrame(CGRect{40, 0, strip->frame().width() - 40, 15});
    frames::setCenterY(*text, 15);
    strip->addSubview(text);
    return strip;
}

std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvOfferImage() {
    auto icon = std::make_shared<UIImageView>();
    setImageFromBundle(*icon, "offer_icon");
    icon->setContentMode(UIView::ContentMode::scaleAspectFit);
    icon->setClipsToBounds(true);
    return icon;
}

// An offer title stays on one line. It first shrinks to 70 percent, from 14 to 9.8 points, and
// only then is its end cut off.
std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlOfferText() {
    auto label = std::make_shared<UILabel>();
    label->setFont(K::UI::font(FontStyle::medium, 14));
    label->setTextAlignment(platform::NSTextAlignment::left);
    label->setTextColor(uiHandler().colorStore.primary_color);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    label->setNumberOfLines(1);
    label->setLineBreakMode(platform::NSLineBreakMode::byTruncatingTail);
    return label;
}

// Fills what the number box leaves of the row, less a margin of 10 at the right. On a view 375
// wide the number box ends at 272.5, where this box starts, and its width of 92.5 takes it to 365.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeViewEMI() {
    const auto width = view()->frame().width();
    auto box = std::make_shared<UIView>(
        CGRect{width * 0.7 + 10, 0, width * 0.3 - 20, tfCardViewHeight - 20});
    applyFieldBorder(*box);
    auto field = tfAvailEMI();
    // The whole frame is set first and then narrowed by 10 on each side, so a box of 92.5 holds a
    // field of 72.5. Setting the frame last would undo the margins.
    field->setFrame(box->bounds());
    frames::setX(*field, 10);
    frames::setWidth(*field, box->frame().width() - 20);
    field->setTextAlignment(platform::NSTextAlignment::center);
    box->addSubview(field);
    return box;
}

// Starts disabled with the placeholder "NO EMI", so a tap has no effect until the field is
// enabled. The placeholder is not text: `codeSent` sees an empty field and supplies its own
// wording.
std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfAvailEMI() {
    auto field = std::make_shared<UITextField>(CGRect{0, 0, 0, tfCardViewHeight - 20});
    field->setPlaceholder("NO EMI");
    field->setBorderStyle(platform::UITextBorderStyle::none);
    field->setAutocorrectionType(platform::UITextAutocorrectionType::no);
    emptyInputAssistant(*field);
    field->setEnabled(false);
    field->setFont(K::UI::font(FontStyle::regular, 12));
    // The clear tint hides the caret in a field that is not typed into.
    field->setTintColor(UIColor::clear());
    return field;
}

// An empty holder: `makeContainerView` gives it its frame and adds the expiry and CVV boxes.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeEnterCvvExpiryDateView() {
    return std::make_shared<UIView>();
}

// Takes 45 percent of the view's width from the row's left edge; `makeCvvView` starts at 50
// percent, which leaves the gap between the two boxes.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeTextCardExpiryDateView() {
    auto box = std::make_shared<UIView>(CGRect{0, 0, view()->frame().width() * 0.45, 40});
    applyFieldBorder(*box);
    auto field = tfExpiryDate();
    field->setFrame(box->bounds());
    frames::setX(*field, 10);
    box->addSubview(field);
    return box;
}

// The picker replaces the keyboard, and its choice comes back through `cardExpiryDateInputView`,
// which writes the text and sets `expiryDateValid`. That is why this field has neither a text
// delegate nor an editing target.
std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfExpiryDate() {
    auto field = std::make_shared<UITextField>();
    field->setPlaceholder("MM/DD");
    field->setBorderStyle(platform::UITextBorderStyle::none);
    field->setTintColor(UIColor::clear());
    field->setAutocorrectionType(platform::UITextAutocorrectionType::no);
    emptyInputAssistant(*field);
    // The picker owns its delegate: it is handed a forwarder, so the screen and its picker do not
    // keep each other alive.
    auto picker = std::make_shared<CardExpiryDateInputView>();
    picker->delegate =
        CardExpiryDateInputDelegate::forwardingTo(weakAs<CardExpiryDateInputDelegate>());
    field->setInputView(picker);
    // Makes the field take up the new input view even if it is already being edited.
    field->reloadInputViews();
    return field;
}

// Measures from the number row and not from its own parent, which has no size until
// `makeContainerView` sets one. On a row 375 wide the box starts at 187.5 and is 168.75 wide,
// while the expiry box ends at 168.75.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeCvvView() {
    const auto rowWidth = enterCardNumberView()->frame().width();
    auto box = std::make_shared<UIView>(CGRect{rowWidth * 0.5, 0, rowWidth * 0.45, 40});
    applyFieldBorder(*box);
    auto image = ivCvvCard();
    const auto boxWidth = box->frame().width();
    const auto boxHeight = box->frame().height();
    // The steps build on each other: the image's height gives its width, the width gives its x,
    // and that x gives the field's width. With a box 40 high the image is 30 high.
    frames::setHeight(*image, boxHeight - 10);
    frames::setCenterY(*image, box->center().y);
    frames::setWidth(*image, Util::width(image->frame().height()));
    frames::setX(*image, boxWidth - image->frame().width() - 5);
    auto field = tfCVV();
    frames::setHeight(*field, boxHeight);
    // Starting at x 10, the field ends 5 points short of the image: its right edge is the image's
    // left edge minus 15 plus 10.
    frames::setWidth(*field, image->frame().minX() - 15);
    frames::setX(*field, 10);
    box->addSubview(field);
    box->addSubview(image);
    return box;
}

// Built without a frame, since `makeCvvView` sizes it around the card image. Edits are reported to
// `textFieldDidChange`, as for the card number and the holder's name.
std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfCVV() {
    auto field = std::make_shared<UITextField>();
    field->setPlaceholder("CVC/CVV");
    field->setDelegate(this);
    field->setKeyboardType(platform::UIKeyboardType::numberPad);
    field->setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
    // Masks the digits on screen as they are typed.
    field->setSecureTextEntry(true);
    field->addTarget(this, &CardsPaymentViewController::textFieldDidChange,
                     UIControl::Event::editingChanged);
    return field;
}

// Has no size of its own; `makeCvvView` derives it from the height of the box.
std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvCvvCard() {
    auto image = std::make_shared<UIImageView>();
    setImageFromBundle(*image, "cvv");
    image->setContentMode(UIView::ContentMode::scaleAspectFit);
    return image;
}

// Only the bordered box. Its frame and the name field inside it are set in `makeContainerView`,
// once the expiry row's position is known.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeHolderNameView() {
    auto box = std::make_shared<UIView>();
    applyFieldBorder(*box);
    return box;
}

// Besides being part of the card's details, this text becomes the customer's display name in
// `codeSent` when a code is requested from the card form.
std::shared_ptr<platform::UITextField> CardsPaymentViewController::makeTfCardHolderName() {
    auto field = std::make_shared<UITextField>();
    field->setPlaceholder("Card Holder Name");
    field->setKeyboardType(platform::UIKeyboardType::asciiCapable);
    field->setDelegate(this);
    field->addTarget(this, &CardsPaymentViewController::textFieldDidChange,
                     UIControl::Event::editingChanged);
    return field;
}

// The height of 40 counts in the layout: with My Cards shown, the Remember Me row starts at this
// button's bottom edge. Whether it is shown is decided in `makeContainerView`.
std::shared_ptr<platform::UIButton> CardsPaymentViewController::makeMyCradsBtn() {
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 80, 40});
    button->setBackgroundColor(UIColor::clear());
    button->titleLabel()->setFont(K::UI::font(FontStyle::bold, 14));
    button->setTitleColor(uiHandler().colorStore.primary_color, UIControl::State::normal);
    button->addTarget(this, &CardsPaymentViewController::myCardsAction,
                      UIControl::Event::touchUpInside);
    return button;
}

std::shared_ptr<platform::UIImageView> CardsPaymentViewController::makeIvHelpImageView() {
    auto image = std::make_shared<UIImageView>(CGRect{0, 0, 20, 20});
    setImageFromBundle(*image, "info_selected");
    return image;
}

// Gets its frame and colour in `makeContainerView`, after the label above it has been placed.
std::shared_ptr<platform::UIView> CardsPaymentViewController::makeViewSeparateReminder() {
    return std::make_shared<UIView>();
}

// The terms wrap over at most two lines and may shrink to half size to fit, from the 15 points set
// in `makeContainerView` down to 7.5.
std::shared_ptr<platform::UILabel> CardsPaymentViewController::makeLlTermsAndCondition() {
    auto label = std::make_shared<UILabel>();
    label->setNumberOfLines(2);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextAlignment(platform::NSTextAlignment::justified);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

}  // namespace kestrova
