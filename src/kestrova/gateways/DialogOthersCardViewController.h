#pragma once
// A dialog-style screen: over a translucent light backdrop a centred white panel with a soft drop
// shadow and a grey bar along its top. It shows nothing else and takes no input; it can be
// presented like any other screen.

#include <memory>

#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

class DialogOthersCardViewController : public platform::UIViewController {
public:
    DialogOthersCardViewController() = default;

    // The root view's bounds, read afresh each time.
    platform::CGRect viewBounds();
    // The panel's top bar, made on first read: 40 high, as wide as the root view less 60, grey.
    const std::shared_ptr<platform::UIView>& toolbatView();

    void viewDidLoad() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

private:
    std::shared_ptr<platform::UIView> toolbatView_;
};

}  // namespace kestrova
