/*
 * Lays out a column of contact rows under a close button and a header, and turns a tap on a row
 * into an address that the application object opens. viewDidLoad drives the construction: it asks
 * the lazy getters for the header and rows, places each from the frame of the one above, then puts
 * a button into each row. The getters for the header and rows load the view themselves, so the
 * first read may come from outside or from viewDidLoad and still yields one shared object. Titles
 * are set separately from construction, so that they can be set again when the language changes.
 */
#include "kestrova/info/SupportViewController.h"

#include <optional>
#include <string>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/core/Util.h"
#include "kestrova/info/CloseButton.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova {

namespace {

using platform::CGRect;
using platform::UIButton;
using platform::UIColor;
using platform::UIControl;
using platform::UIImageView;
using platform::UIView;

// Moves the view so that its top edge is at `y`, keeping x and size.
void setTop(UIView& view, double y) {
    CGRect frame = view.frame();
    frame.origin.y = y;
    view.setFrame(frame);
}

// Width and y stay as they are; the left edge lands half the width left of `x`, so the view needs
// its final width before this call.
void setCenterX(UIView& view, double x) {
    view.setCenter({x, view.center().y});
}

void setCenterY(UIView& view, double y) {
    view.setCenter({view.center().x, y});
}

// A string that makes no URL is dropped silently: nothing opens and the caller is not told.
void openAddress(const std::string& address) {
    if (auto url = platform::URL::make(address)) platform::UIApplication::shared().open(*url);
}

}  // namespace

platform::CGRect SupportViewController::viewBounds() {
    return view()->bounds();
}

std::shared_ptr<platform::UIImageView> SupportViewController::makeIcon(
    const std::string& imageName) {
    auto icon = std::make_shared<UIImageView>(CGRect{0, 0, 40, 40});
    setImageFromBundle(*icon, imageName);
    icon->setClipsToBounds(true);
    icon->setContentMode(UIView::ContentMode::scaleAspectFit);
    return icon;
}

// The row leaves 10 points free on each side: a view 320 wide gives a row of 300, from 10 to 310.
// Its top is 0 until the caller places it, and its height of 40 matches the icon's.
std::shared_ptr<platform::UIView> SupportViewController::makeRow(
    const std::shared_ptr<platform::UIImageView>& icon) {
    auto row = std::make_shared<UIView>(CGRect{10, 0, viewBounds().width() - 20, 40});
    row->addSubview(icon);
    row->setBackgroundColor(colorWithHexString("#F5F5F5"));
    return row;
}

// The frame is in the row's own coordinates, so the caller must add the button to that same row.
// It starts where the icon ends and stops 10 points before the row's right edge: in a row 300 wide
// it is 250 wide, from 40 to 290. It has no title yet; setLanguageTexts supplies it.
std::shared_ptr<platform::UIButton> SupportViewController::makeRowButton(
    const UIView& row, const UIImageView& icon,
    void (SupportViewController::*action)(platform::UIButton*)) {
    const ColorStore& colors = uiHandler().colorStore;
    auto button =
        std::make_shared<UIButton>(CGRect{icon.frame().maxX(), 0, row.frame().width() - 50, 40});
    button->setTitleColor(colors.active_color, UIControl::State::normal);
    button->setContentMode(UIView::ContentMode::scaleAspectFit);
    setCenterY(*button, icon.center().y);
    button->setTintColor(colors.primary_color);
    // Keeps the title next to the icon instead of in the middle of the wide button.
    button->setContentHorizontalAlignment(UIControl::ContentHorizontalAlignment::left);
    button->setClipsToBounds(true);
    button->titleLabel()->setFont(K::UI::font(K::UI::FontStyle::regular, 14));
    button->addTarget(this, action, UIControl::Event::touchUpInside);
    return button;
}

const std::shared_ptr<platform::UILabel>& SupportViewController::headerText() {
    // A first read before the view has loaded loads it, which builds the view in its place.
    loadViewIfNeeded();
    // Tested only after the load above, because that load runs viewDidLoad, which calls this
    // getter and fills the field. Testing first would build a second label and replace the one
    // already in the view.
    if (!headerText_) {
        const double W = viewBounds().width();
        headerText_ = std::make_shared<platform::UILabel>(CGRect{10, 10, W - 10, 40});
        headerText_->setText(localized(helpThroughContactCenterText));
        headerText_->setNumberOfLines(2);
        headerText_->setTextColor(uiHandler().colorStore.color_example_text_color);
        headerText_->setFont(K::UI::font(K::UI::FontStyle::regular, 15));
        setCenterX(*headerText_, view()->center().x);
        // A long translation may shrink to half the font size, from 15 down to 7.5 points, before
        // it is cut off.
        headerText_->setAdjustsFontSizeToFitWidth(true);
        headerText_->setMinimumScaleFactor(0.5);
        headerText_->setTextAlignment(platform::NSTextAlignment::center);
    }
    return headerText_;
}

// Unlike the rows, an icon has a fixed size and needs no view bounds, so reading it does not load
// the view.
const std::shared_ptr<platform::UIImageView>& SupportViewController::messangerImage() {
    if (!messangerImage_) messangerImage_ = makeIcon("messenger_icon");
    return messangerImage_;
}

const std::shared_ptr<platform::UIImageView>& SupportViewController::emailImage() {
    if (!emailImage_) emailImage_ = makeIcon("email_icon");
    return emailImage_;
}

const std::shared_ptr<platform::UIImageView>& SupportViewController::customerCareImage() {
    if (!customerCareImage_) customerCareImage_ = makeIcon("support_icon");
    return customerCareImage_;
}

const std::shared_ptr<platform::UIView>& SupportViewController::facebookMessanger() {
    loadViewIfNeeded();
    if (!facebookMessanger_) {
        facebookMessanger_ = makeRow(messangerImage());
        // A provisional place right under the header; viewDidLoad moves the row 40 points further
        // down.
        setTop(*facebookMessanger_, headerText()->frame().maxY());
    }
    return facebookMessanger_;
}

const std::shared_ptr<platform::UIView>& SupportViewController::viewEmail() {
    loadViewIfNeeded();
    if (!viewEmail_) viewEmail_ = makeRow(emailImage());
    return viewEmail_;
}

const std::shared_ptr<platform::UIView>& SupportViewController::viewCustomerCare() {
    loadViewIfNeeded();
    if (!viewCustomerCare_) viewCustomerCare_ = makeRow(customerCareImage());
    return viewCustomerCare_;
}

// The order matters: each top is computed from the frame of the element above, which must have its
// final place by then. The getters called here ask for the view to be loaded again, which relies
// on the view already counting as loaded at this point.
void SupportViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::white());
    const double W = viewBounds().width();
    const double S = K::UI::statusBarHeight();

    // The close button's centre stands 25 points from the right edge, whatever its size.
    butttonClose_ = makeCloseButton(closeButtonFrame(W, S));
    setCenterX(*butttonClose_, W - 25);
    butttonClose_->addTarget(this, &SupportViewController::closeButtonTapped,
                             UIControl::Event::touchUpInside);

    // The header stands the status bar's height (not 10 points) below the close button.
    setTop(*headerText(), butttonClose_->frame().maxY() + S);
    view()->addSubview(butttonClose_);
    view()->addSubview(headerText());

    // With the header's top at 80, its bottom is at 120, so the rows, each 40 high and 10 apart,
    // start at 160, 210 and 260.
    setTop(*facebookMessanger(), headerText()->frame().maxY() + 40);
    setCenterX(*facebookMessanger(), view()->center().x);
    view()->addSubview(facebookMessanger());
    messangerButton_ = makeRowButton(*facebookMessanger(), *messangerImage(),
                                     &SupportViewController::messangerBtnTapped);
    facebookMessanger()->addSubview(messangerButton_);

    // The other two rows keep x 10; they line up with the first when the view's centre lies at
    // half its width.
    setTop(*viewEmail(), facebookMessanger()->frame().maxY() + 10);
    emailButton_ =
        makeRowButton(*viewEmail(), *emailImage(), &SupportViewController::emailBtnTapped);
    view()->addSubview(viewEmail());
    viewEmail()->addSubview(emailButton_);

    setTop(*viewCustomerCare(), viewEmail()->frame().maxY() + 10);
    customerCarelButton_ = makeRowButton(*viewCustomerCare(), *customerCareImage(),
                                         &SupportViewController::customerCareBtnTapped);
    view()->addSubview(viewCustomerCare());
    viewCustomerCare()->addSubview(customerCarelButton_);

    // Comes last because setLanguageTexts skips buttons that do not exist yet; called earlier, it
    // would leave rows without a title.
    setLanguageTexts();
}

void SupportViewController::languageChanged(Language) {
    setLanguageTexts();
}

// The buttons are null until the view loads, so a language change before that does nothing here;
// viewDidLoad then reads the language current at that time.
void SupportViewController::setLanguageTexts() {
    const Language language = languageHandler().currentLanguage();
    if (customerCarelButton_) {
        customerCarelButton_->setTitle(localized(customerCareRepresentativeText(), language),
                                       UIControl::State::normal);
    }
    if (emailButton_) {
        emailButton_->setTitle(localized(clickHereToEmailUsText, language),
                               UIControl::State::normal);
    }
    if (messangerButton_) {
        messangerButton_->setTitle(localized(clickHereForMessengerLiveChatText, language),
                                   UIControl::State::normal);
    }
}

void SupportViewController::closeButtonTapped(platform::UIButton*) {
    dismiss(true);
}

void SupportViewController::messangerBtnTapped(platform::UIButton*) {
    const Settings& settings = Settings::shared();
    auto& application = platform::UIApplication::shared();
    if (auto app = platform::URL::make(settings.messengerAppURL);
        app && application.canOpenURL(*app)) {
        application.open(*app);
        // Without this return the web page would open as well as the application.
        return;
    }
    openAddress(settings.messengerWebURL);
}

// The setting is appended as it stands, without escaping, so it must already be in a form that a
// URL accepts. The same holds for the phone number below.
void SupportViewController::emailBtnTapped(platform::UIButton*) {
    openAddress("mailto:" + Settings::shared().supportEmailAddress);
}

void SupportViewController::customerCareBtnTapped(platform::UIButton*) {
    openAddress("tel://" + Settings::shared().customerCarePhone);
}

}  // namespace kestrova
