#pragma once
// The first screen of the library's navigation flow, made by each start as the only screen of the
// library's navigation controller. For now a plain screen: opening the checkout session and
// showing the payment screen come with the checkout flow.

#include "platform/uikit/UIViewController.h"

namespace kestrova {

class KestrovaSplashViewController : public platform::UIViewController {
public:
    KestrovaSplashViewController() = default;
};

}  // namespace kestrova
