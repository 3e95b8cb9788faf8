// The payment screen's header (store logo and name, the known customer's line, the menu bar, the
// payment tabs) and its pager of three pages. Every frame is worked out once, when the view is
// built, from the screen's bounds, the status bar and the running cursor `topMargin`.

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/NetBankingPaymentViewController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"

namespace kestrova {

namespace {

// Drops the fraction, so that what is added to topMargin and the frames cut with this stay on
// whole points: 812.5 gives 812.
std::int64_t whole(double value) { return static_cast<std::int64_t>(value); }

// The frame read here is a copy, so the new y reaches the view through setFrame, with x and size
// handed back as they were.
void setY(platform::UIView& view, double y) {
    platform::CGRect frame = view.frame();
    frame.origin.y = y;
    view.setFrame(frame);
}

void setHeight(platform::UIView& view, double height) {
    platform::CGRect frame = view.frame();
    frame.size.height = height;
    view.setFrame(frame);
}

}  // namespace

// Built at first use and kept, so the reply's logo is read once; a reply that comes later does not
// change the picture. The view starts at 70 by 70 and makeMerchantLogoView shrinks it to 60 by 60,
// which matters to makeMerchantName, as it adds the height it finds to topMargin.
const std::shared_ptr<platform::UIImageView>& KestrovaHomeViewController::merchantLogo() {
    if (!merchantLogo_) {
        auto logo = std::make_shared<platform::UIImageView>(platform::CGRect{0, 0, 70, 70});
        merchantLogo_ = logo;
        const auto& reply = dataHandler().gwProcessResponse;
        loadImage(logo, reply && reply->storeLogo ? *reply->storeLogo : "", true);
        logo->setClipsToBounds(true);
    }
    return merchantLogo_;
}

const std::shared_ptr<platform::UILabel>& KestrovaHomeViewController::merchantName() {
    if (!merchantName_) makeMerchantName();
    return merchantName_;
}

// Runs once, while merchantName_ is empty. A second run would add the logo's height to topMargin
// again and push down whatever is placed from it afterwards. The y given here is provisional, as
// layoutHeader puts the label under the logo's ring.
void KestrovaHomeViewController::makeMerchantName() {
    const double W = view()->bounds().width();
    topMargin += whole(merchantLogo()->frame().height());
    auto label = std::make_shared<platform::UILabel>(platform::CGRect{
        0, static_cast<double>(topMargin + 20), static_cast<double>(whole(W) - 10), 20});
    merchantName_ = label;
    label->setTextColor(platform::UIColor::black());
    label->setCenter({view()->center().x, label->center().y});
    label->setFont(K::UI::font(K::UI::FontStyle::bold, 20));
    const auto& reply = dataHandler().gwProcessResponse;
    // The brand name stands in when there is no reply or no store name in it; a name that is
    // present but blank is shown as it came.
    label->setText(reply && reply->storeName ? *reply->storeName : K::StaticText::brandName);
    label->setTextAlignment(platform::NSTextAlignment::center);
}

const std::shared_ptr<platform::UIView>& KestrovaHomeViewController::merchantLogoView() {
    if (!merchantLogoView_) makeMerchantLogoView();
    return merchantLogoView_;
}

// Makes the ring around the logo. A radius of half the width turns the 80 by 80 square into a
// circle, and the clipping cuts the content to it.
void KestrovaHomeViewController::makeMerchantLogoView() {
    const double top = butttonClose ? butttonClose->frame().maxY() : 0;
    auto frame = std::make_shared<platform::UIView>(platform::CGRect{0, top, 80, 80});
    merchantLogoView_ = frame;
    frame->layer()->cornerRadius = frame->frame().width() / 2;
    frame->setClipsToBounds(true);
    // Moves the ring sideways and keeps its y: with a centre x of 187.5, the 80-wide ring starts
    // at 147.5.
    frame->setCenter({view()->center().x, frame->center().y});
    frame->layer()->borderWidth = 3;
    frame->layer()->borderColor = uiHandler().colorStore.primary_color;

    const auto& logo = merchantLogo();
    logo->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    // Leaves 10 points between the logo and the ring's edge: 80 - 20 = 60, centred on (40, 40) in
    // the ring's own coordinates. The new size must be set before the radius is taken from it, 30
    // for a circle; the first size of 70 would give 35.
    platform::CGRect inner = frame->bounds();
    inner.size.width -= 20;
    inner.size.height -= 20;
    logo->setFrame(inner);
    logo->setCenter({40, 40});
    logo->layer()->cornerRadius = logo->frame().width() / 2;
    frame->addSubview(logo);
}

const std::shared_ptr<platform::UIView>& KestrovaHomeViewController::viewOtherMenu() {
    if (!viewOtherMenu_) makeViewOtherMenu();
    return viewOtherMenu_;
}

void KestrovaHomeViewController::makeViewOtherMenu() {
    // merchantName() may itself be built here and add the logo's height to topMargin first; the
    // right side is evaluated before the sum, so both heights count. From a cursor of 0 with the
    // 60-point logo: 60, then 80, and the bar's top is at 110.
    topMargin += whole(merchantName()->frame().height());
    const double width = static_cast<double>(3 * whole(btnInfo()->frame().width()) + 20);
    auto bar = std::make_shared<platform::UIView>(
        platform::CGRect{0, static_cast<double>(topMargin + 30), width, 50});
    viewOtherMenu_ = bar;
    bar->addSubview(btnCustomerCare());
    bar->addSubview(btnInfo());
    bar->addSubview(btnOffer());
    // Added after the offer button, so the badge is drawn in front of it where they overlap.
    bar->addSubview(btnOfferBadge());
    bar->setCenter({view()->center().x, bar->center().y});
}

const std::shared_ptr<platform::UISegmentedControl>& KestrovaHomeViewController::segmentControl() {
    if (!segmentControl_) makeSegmentControl();
    return segmentControl_;
}

void KestrovaHomeViewController::makeSegmentControl() {
    const platform::CGRect bounds = view()->bounds();
    // The titles stand in the order of the pager's pages: cards 0, mobile 1, net banking 2.
    // Changing one order means changing the other.
    auto tabs = std::make_shared<platform::UISegmentedControl>(std::vector<std::string>{
        localized(cardsText), localized(mobileBankingText), localized(netBankingText)});
    segmentControl_ = tabs;
    tabs->setSelectedSegmentIndex(0);
    // The bar was placed at topMargin + 30 and is 50 high, so adding its height puts the tabs
    // exactly at its lower edge: a cursor of 80 gives a bar from 110 to 160 and tabs at 160.
    topMargin += whole(viewOtherMenu()->frame().height());
    tabs->setFrame({0, static_cast<double>(topMargin + 30),
                    static_cast<double>(whole(bounds.width())), 40});
    const ColorStore& colors = uiHandler().colorStore;
    tabs->setBackgroundColor(colors.primary_color);
    // The selected segment has a tint of its own from iOS 13 on; before that, the control's
    // general tint colours it.
    if (platform::UIDevice::current().systemMajorVersion() >= 13) {
        tabs->setSelectedSegmentTintColor(colors.active_color);
    } else {
        tabs->setTintColor(colors.active_color);
    }
    const platform::NSAttributes white{
        {platform::NSAttributedStringKey::foregroundColor, platform::UIColor::white()}};
    tabs->setTitleTextAttributes(white, platform::UIControl::State::normal);
    tabs->setTitleTextAttributes(white, platform::UIControl::State::selected);
    tabs->layer()->cornerRadius = 0;
    tabs->layer()->borderColor = colors.active_color;
    tabs->layer()->borderWidth = 1;
    tabs->layer()->masksToBounds = true;
    tabs->setClipsToBounds(true);
    tabs->addTarget(this, &KestrovaHomeViewController::chnageFrame,
                    platform::UIControl::Event::valueChanged);
}

void KestrovaHomeViewController::makePage(std::shared_ptr<platform::UIView>& slot, int index,
                                          const std::shared_ptr<platform::UIViewController>& child) {
    const platform::CGRect bounds = view()->bounds();
    // Page 0 must not ask for cardPaymentView(): its slot is still empty here, and the call would
    // come back to this line without end. The other pages build the card page if needed and line
    // up by its width: 0, 375, 750 on a 375-point screen.
    const double x = index == 0 ? 0 : index * cardPaymentView()->frame().width();
    auto page = std::make_shared<platform::UIView>(
        platform::CGRect{x, 0, bounds.width(), bounds.height()});
    // Filled before the child's view is asked for, so a call for this page meanwhile gets this one
    // and does not build a second.
    slot = page;
    if (index == 0) page->setBackgroundColor(platform::UIColor::blue());
    if (!child) return;
    // The child is told of its parent before and after the move, and addChild makes this screen
    // its owner, so the controller outlives the caller's pointer.
    child->willMove(this);
    page->addSubview(child->view());
    addChild(child);
    child->didMove(this);
}

const std::shared_ptr<platform::UIView>& KestrovaHomeViewController::cardPaymentView() {
    if (!cardPaymentView_)
        makePage(cardPaymentView_, 0, std::make_shared<CardsPaymentViewController>());
    return cardPaymentView_;
}

const std::shared_ptr<platform::UIView>& KestrovaHomeViewController::mobilePaymentView() {
    if (!mobilePaymentView_)
        makePage(mobilePaymentView_, 1, std::make_shared<MobilePaymentViewController>());
    return mobilePaymentView_;
}

const std::shared_ptr<platform::UIView>& KestrovaHomeViewController::internetPaymentView() {
    if (!internetPaymentView_)
        makePage(internetPaymentView_, 2, std::make_shared<NetBankingPaymentViewController>());
    return internetPaymentView_;
}

const std::shared_ptr<platform::UIScrollView>& KestrovaHomeViewController::pagerScroll() {
    if (!pagerScroll_) makePagerScroll();
    return pagerScroll_;
}

void KestrovaHomeViewController::makePagerScroll() {
    const platform::CGRect bounds = view()->bounds();
    const auto& tabs = segmentControl();
    const double y = static_cast<double>(whole(tabs->frame().minY() + tabs->frame().height()));
    auto pager = std::make_shared<platform::UIScrollView>(
        platform::CGRect{0, y, static_cast<double>(whole(bounds.width())), 0});
    pagerScroll_ = pager;
    // The pager gets what is left between the tabs and the bottom block. With a height of 800, y
    // at 260, 100 for the amounts, 50 for the button and an inset of 34, that is 356.
    setHeight(*pager, bounds.height() - y - amountsStackHeight - payButtonHeight -
                          K::UI::bottomSafeAreaInset());
    pager->setBackgroundColor(platform::UIColor::white());
    // Paging stops at multiples of the pager's width, so the pages' offsets in makePage have to
    // keep to the same width.
    pager->setPagingEnabled(true);
    pager->setClipsToBounds(true);
    pager->setBounces(false);
    pager->setBouncesZoom(false);
    pager->setShowsHorizontalScrollIndicator(false);
    for (auto page : {cardPaymentView(), mobilePaymentView(), internetPaymentView()}) {
        // makePage gave the page the whole screen's height; it is cut to the pager's here, once
        // that is known.
        setHeight(*page, pager->frame().height());
        pager->addSubview(page);
        // Adds to the member and does not reset it: three pages of 375 add 1125.
        contentSize += page->frame().width();
    }
}

void KestrovaHomeViewController::layoutHeader(bool existingUser) {
    const auto& root = view();
    // The ring is asked for before the name on purpose of order: it shrinks the logo to 60, and a
    // name built first would add 70 to topMargin and set the menu bar and tabs 10 points lower.
    const auto& logoFrame = merchantLogoView();
    const auto& name = merchantName();
    if (!existingUser) {
        setY(*logoFrame, butttonClose ? butttonClose->frame().maxY() : 0);
        root->addSubview(logoFrame);
        setY(*name, logoFrame->frame().maxY() + 10);
        root->addSubview(name);
        return;
    }
    // A known customer's header starts under the status bar, not under the close button, which
    // makes room for the extra line. With a bar of 20: ring 30 to 110, name 120 to 140, customer's
    // line at 150.
    setY(*logoFrame, K::UI::statusBarHeight() + 10);
    root->addSubview(logoFrame);
    setY(*name, logoFrame->frame().maxY() + 10);
    root->addSubview(name);

    platform::CGRect frame = userStack->frame();
    frame.size.width = root->bounds().width() - 20;
    userStack->setFrame(frame);
    userStack->setCenter({name->center().x, userStack->center().y});
    setHeight(*userStack, 20);
    userStack->setAxis(platform::UIStackView::Axis::horizontal);
    userStack->setDistribution(platform::UIStackView::Distribution::fill);
    userStack->setAlignment(platform::UIStackView::Alignment::center);
    userStack->setSpacing(5);

    const auto& logout = logoutBtn();
    logout->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    logout->setClipsToBounds(true);

    const auto& reply = dataHandler().gwProcessResponse;
    std::optional<std::string> customer = reply ? reply->customerName : std::nullopt;
    // The reply's name goes first; a missing or blank one gives way to the name the data handler
    // holds.
    if (!isNotBlank(customer)) customer = dataHandler().customerDisplayName();
    userName->setHidden(false);
    if (isNotBlank(customer)) {
        userName->setText(customer);
        userStack->insertArrangedSubview(userName, 0);
        userStack->insertArrangedSubview(logout, 1);
    } else {
        // Both views go in at 0, so the logout button ends up ahead of the blank label; with a
        // name, the label comes first and the button follows it.
        userName->setText("   ");
        userStack->insertArrangedSubview(userName, 0);
        userStack->insertArrangedSubview(logout, 0);
    }
    setY(*userStack, name->frame().maxY() + 10);
    // A logout hid the block; a later login in the same screen shows it again.
    userStack->setHidden(false);
    root->addSubview(userStack);
}

}  // namespace kestrova
