#pragma once
// The first screen of the library: a pulsing logo and a wait text while it opens the checkout
// session and gathers, one exchange after the other, what the payment screen needs:
//   0. the stores' values (registration, login, device identifier, language), read from the disk
//      beside the presentation: nothing below runs before they are in memory, and the wait text
//      shows once its language is known; stores not read within 10 s (another process's lock, a
//      disk that fails or does not answer) are gone on without, from memory (said on standard
//      error): the disk never stops a payment;
//   1. the checkout session ("sdk.php"); once it is accepted, the logos the payment screen shows
//      first (the store's, and the tiles each grid shows before it is scrolled) are fetched
//      beside the steps below, so that they are here when the screen is pushed (it takes them);
//      a failure, or the screens' end, drops them;
//   2. the device registration ("get_token") when either stored device identifier is missing,
//      else the check of a stored customer login ("login_status") when one matches the session;
//   3. the EMI list ("get_emi") when the session's EMI switch is 1;
//   4. the offers list ("get_offer") when the session's offer switch is 1;
// then it stores the session reply, splits the session's gateways by kind and pushes the payment
// screen. Any failure ends the chain with the error alert, whose button closes the library's
// screens. The chain starts by itself when the view loads.

#include <functional>
#include <memory>
#include <optional>

#include "kestrova/core/Delegates.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova::platform {
class UIImageView;
class UILabel;
}  // namespace kestrova::platform

namespace kestrova {

class ImagePrefetch;

class KestrovaSplashViewController : public platform::UIViewController,
                                     public KestrovaLanguageDelegate {
public:
    using Completion = std::function<void()>;

    KestrovaSplashViewController();
    ~KestrovaSplashViewController() override;

    platform::CGRect viewBounds();
    std::shared_ptr<platform::UIImageView> logoImageView;
    std::shared_ptr<platform::UILabel> waitTextLabel;

    // The chain's steps, in the order they run.
    virtual void initiatePaymentSession(std::function<void(GWProcessResponseModel)> completion);
    virtual void registerDeviceOrCheckLogin(const GWProcessResponseModel& response,
                                            Completion completion);
    virtual void requestDeviceToken(const GWProcessResponseModel& response, Completion completion);
    virtual void checkLoginStatus(const GWProcessResponseModel& response, Completion completion);
    virtual void loadEMIList(const GWProcessResponseModel& response, Completion completion);
    virtual void loadOfferList(const GWProcessResponseModel& response, Completion completion);
    virtual void openHomeScreen(std::shared_ptr<const GWProcessResponseModel> response);

    void languageChanged(Language language) override;
    virtual void setLanguageTexts();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

private:
    // Runs `then` on the main queue once the stores are loaded, or gone on without at the bound,
    // unless the splash has left the screen.
    void waitForStores(Completion then);
    // Whether the splash is still on screen: a reply that comes after the library's screens have
    // closed (a close of the whole flow while an exchange was under way) ends the chain quietly.
    bool isShown() const;
    // Ends the chain: the error alert on the main queue, on this screen.
    void failChain();

    // When the session was asked for, on the main run loop's clock.
    std::optional<double> sessionAskedAt_;
    // The payment screen's first logos, from the session's acceptance to the screen's push.
    std::shared_ptr<ImagePrefetch> logos_;
    bool chainFailed_ = false;
};

}  // namespace kestrova
