#pragma once
// The support screen: a close button, a header line and three contact rows, one per support
// channel (the maker's page on the social network, e-mail, the customer-care hotline). Tapping a
// row hands the channel's address to the application object, which opens the matching
// application; the screen stays open. The addresses are settings (Settings.h).
//
// The payment screen makes a new one with the plain constructor for every showing and presents it
// modally, animated, from the library's navigation controller. The screen takes its texts in the
// language active when its view loads; it listens for no language change (the language switch
// lies on the payment screen under it).

#include <memory>

#include "kestrova/core/Delegates.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

class SupportViewController : public platform::UIViewController, public KestrovaLanguageDelegate {
public:
    SupportViewController() = default;

    // Made when the view loads; none before.
    const std::shared_ptr<platform::UIButton>& butttonClose() const { return butttonClose_; }
    const std::shared_ptr<platform::UIButton>& messangerButton() const { return messangerButton_; }
    const std::shared_ptr<platform::UIButton>& emailButton() const { return emailButton_; }
    const std::shared_ptr<platform::UIButton>& customerCarelButton() const {
        return customerCarelButton_;
    }

    // Built on first use (the view's loading uses each of them); reading one of the rows or the
    // header loads the view first.
    const std::shared_ptr<platform::UILabel>& headerText();
    const std::shared_ptr<platform::UIView>& facebookMessanger();
    const std::shared_ptr<platform::UIImageView>& messangerImage();
    const std::shared_ptr<platform::UIView>& viewEmail();
    const std::shared_ptr<platform::UIImageView>& emailImage();
    const std::shared_ptr<platform::UIView>& viewCustomerCare();
    const std::shared_ptr<platform::UIImageView>& customerCareImage();

    platform::CGRect viewBounds();

    void viewDidLoad() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::UIInterfaceOrientationMask::portrait;
    }

    // Sets the three row titles again in the current language (the given one is not used).
    void languageChanged(Language language) override;
    // The titles of the customer-care, e-mail and messenger rows in the current language.
    void setLanguageTexts();

    void closeButtonTapped(platform::UIButton* sender);
    // The social network's app address when an application can open it, else its web page.
    void messangerBtnTapped(platform::UIButton* sender);
    // "mailto:" and the support address; nothing when that makes no address.
    void emailBtnTapped(platform::UIButton* sender);
    // "tel://" and the hotline number; nothing when that makes no address.
    void customerCareBtnTapped(platform::UIButton* sender);

private:
    std::shared_ptr<platform::UIView> makeRow(const std::shared_ptr<platform::UIImageView>& icon);
    std::shared_ptr<platform::UIImageView> makeIcon(const std::string& imageName);
    std::shared_ptr<platform::UIButton> makeRowButton(
        const platform::UIView& row, const platform::UIImageView& icon,
        void (SupportViewController::*action)(platform::UIButton*));

    std::shared_ptr<platform::UIButton> butttonClose_;
    std::shared_ptr<platform::UIButton> messangerButton_;
    std::shared_ptr<platform::UIButton> emailButton_;
    std::shared_ptr<platform::UIButton> customerCarelButton_;
    std::shared_ptr<platform::UILabel> headerText_;
    std::shared_ptr<platform::UIView> facebookMessanger_;
    std::shared_ptr<platform::UIImageView> messangerImage_;
    std::shared_ptr<platform::UIView> viewEmail_;
    std::shared_ptr<platform::UIImageView> emailImage_;
    std::shared_ptr<platform::UIView> viewCustomerCare_;
    std::shared_ptr<platform::UIImageView> customerCareImage_;
};

}  // namespace kestrova
