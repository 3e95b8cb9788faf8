/*
 * Creates the views of an offer row once, in the constructor, and places them by arithmetic in
 * layoutRow. A box inset in the content view is split into a text column and a price column; the
 * texts stack downwards from the icon places, while the two prices meet at the middle of their
 * column. layoutSubviews places everything on each layout pass, and layoutRow can also be called
 * directly after hasCardsIcon has changed.
 */
#include "kestrova/info/OfferTableViewCell.h"

#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"

namespace kestrova {

namespace {

using platform::CGRect;
using platform::NSLineBreakMode;
using platform::NSTextAlignment;
using platform::UIColor;
using platform::UIImageView;
using platform::UILabel;
using platform::UIView;

// Aspect fit keeps an image's proportions within its 40-point square place.
std::shared_ptr<UIImageView> makeIconView() {
    auto view = std::make_shared<UIImageView>();
    view->setContentMode(UIView::ContentMode::scaleAspectFit);
    view->setClipsToBounds(true);
    return view;
}

// A label that shrinks its font to fit its width down to 0.6 of its size.
std::shared_ptr<UILabel> makeLabel(UIColor color, NSTextAlignment alignment, platform::UIFont font,
                                   int lines) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setFont(font);
    label->setNumberOfLines(lines);
    // An 18-point title may go down to 10.8 points and the 20-point price to 12.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.6);
    label->setAllowsDefaultTighteningForTruncation(true);
    return label;
}

std::shared_ptr<platform::UIButton> makeViewDetailButton() {
    auto button = std::make_shared<platform::UIButton>(platform::UIButton::ButtonType::system);
    button->setTitle(localized(viewDetailText), platform::UIControl::State::normal);
    button->sizeToFit();
    return button;
}

std::shared_ptr<UIView> makeSeparator() {
    // The height of 1 given here is the line's thickness: layoutRow reads it back from the frame
    // and sets only the position and width anew.
    auto view = std::make_shared<UIView>(CGRect{0, 0, 0, 1});
    view->setBackgroundColor(UIColor::lightGray());
    return view;
}

}  // namespace

OfferTableViewCell::OfferTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : platform::UITableViewCell(style, std::move(reuseIdentifier)),
      mainView(std::make_shared<UIView>()),
      leftView(std::make_shared<UIView>()),
      rightView(std::make_shared<UIView>()),
      cardIconImageView1(makeIconView()),
      cardIconImageView2(makeIconView()),
      cardIconImageView3(makeIconView()),
      offerTitleLabel(makeLabel(UIColor::darkText(), NSTextAlignment::justified,
                                K::UI::font(K::UI::FontStyle::medium, 18), 2)),
      offerDescriptionLabel(makeLabel(UIColor::lightGray(), NSTextAlignment::left,
                                      K::UI::font(K::UI::FontStyle::thin, 12), 2)),
      regularPriceLabel(makeLabel(UIColor::lightGray(), NSTextAlignment::center,
                                  K::UI::font(K::UI::FontStyle::regular, 18), 1)),
      discountedPriceLabel(makeLabel(UIColor::darkText(), NSTextAlignment::center,
                                     K::UI::font(K::UI::FontStyle::medium, 20), 1)),
      viewDetailButton(makeViewDetailButton()),
      seperatorView(makeSeparator()) {
    offerTitleLabel->setLineBreakMode(NSLineBreakMode::byTruncatingTail);
    offerDescriptionLabel->setLineBreakMode(NSLineBreakMode::byTruncatingTail);

    contentView()->addSubview(mainView);
    mainView->addSubview(leftView);
    mainView->addSubview(rightView);
    leftView->addSubview(cardIconImageView1);
    leftView->addSubview(cardIconImageView2);
    leftView->addSubview(cardIconImageView3);
    leftView->addSubview(offerTitleLabel);
    leftView->addSubview(offerDescriptionLabel);
    rightView->addSubview(regularPriceLabel);
    rightView->addSubview(discountedPriceLabel);
    // Added after both columns, so the line is drawn over them.
    mainView->addSubview(seperatorView);
    setSelectionStyle(SelectionStyle::none);
}

void OfferTableViewCell::layoutSubviews() {
    // Must come first: layoutRow measures the content view, which the base class sizes.
    platform::UITableViewCell::layoutSubviews();
    layoutRow();
}

void OfferTableViewCell::layoutRow() {
    const CGRect content = contentView()->bounds();
    const double W = content.width(), H = content.height();

    // For a content view of 320 by 160 the box is 300 by 140, the left column 225 wide and the
    // right one 75.
    mainView->setFrame({10, 10, W - 20, H - 20});
    const CGRect M = mainView->bounds();
    leftView->setFrame({0, 0, 0.75 * M.width(), M.height()});
    const double leftEdge = leftView->frame().maxX();
    // The width is what the left column leaves over, so the two columns always fill the box
    // exactly.
    rightView->setFrame({leftEdge, 0, M.width() - leftEdge, M.height()});
    const double L = leftView->frame().width(), R = rightView->frame().width();
    // The middle is measured in the box, but the right column starts at the top of the box, so the
    // value also holds inside the column. In a box 140 high it is 70: the regular price takes 30
    // to 70 and the discounted one 70 to 110.
    const double C = rightView->frame().midY();
    // Without icons everything below moves up by 40. The description then ends at 90 in the
    // 100-point box of a 120-point row; with icons it ends at 130 in the 140-point box of a
    // 160-point row. Both leave 10 points free, so this value and the heights in
    // OffersViewController::heightForRowAt belong together.
    const double h = hasCardsIcon ? 40 : 0;

    cardIconImageView1->setFrame({0, 0, 40, h});
    // Each place starts 5 points after the one before: 0, 45 and 90.
    cardIconImageView2->setFrame({cardIconImageView1->frame().maxX() + 5, 0, 40, h});
    cardIconImageView3->setFrame({cardIconImageView2->frame().maxX() + 5, 0, 40, h});
    offerTitleLabel->setFrame({0, cardIconImageView1->frame().maxY() + 5, L - 10, 40});
    offerDescriptionLabel->setFrame(
        {0, offerTitleLabel->frame().maxY() + 5, offerTitleLabel->frame().width(), 40});
    regularPriceLabel->setFrame({0, C - 40, R, 40});
    discountedPriceLabel->setFrame({0, C, R, 40});

    // Reckoned from the box's frame in the content view but placed inside the box, which does not
    // clip: the line lies on the row's last point row, starting 10 points in.
    const double lineHeight = seperatorView->frame().height();
    // In a row 160 high the box ends at 150, so the line is set at 149 inside the box, which is
    // 159 in the content view.
    seperatorView->setFrame({0, mainView->frame().maxY() - lineHeight, W, lineHeight});

    contentView()->layoutIfNeeded();
}

}  // namespace kestrova
