#include "kestrova/gateways/DialogOthersCardViewController.h"

#include <algorithm>

#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/gateways/DropShadow.h"

namespace kestrova {

using platform::CGRect;
using platform::UIColor;
using platform::UIView;

CGRect DialogOthersCardViewController::viewBounds() {
    return view()->bounds();
}

const std::shared_ptr<UIView>& DialogOthersCardViewController::toolbatView() {
    if (!toolbatView_) {
        toolbatView_ = std::make_shared<UIView>(CGRect{0, 0, view()->frame().width() - 60, 40});
        toolbatView_->setBackgroundColor(UIColor::gray());
    }
    return toolbatView_;
}

void DialogOthersCardViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(colorWithHexString("#F7F7F7", 0.4));

    // Root views 500 points high or less would give the panel no height; it keeps at least the
    // height of its top bar so that it stays a visible panel.
    const double panelHeight = std::max(root->frame().height() - 500, 40.0);
    auto panel = std::make_shared<UIView>(CGRect{10, 10, root->frame().width() - 60, panelHeight});
    panel->setCenter(platform::CGPoint{root->center().x, panel->center().y});
    panel->setCenter(platform::CGPoint{panel->center().x, root->center().y});
    panel->setBackgroundColor(UIColor::white());
    dropShadow(*panel, UIColor::black(), 0.8F, platform::CGSize{1, 1}, 9, true);
    panel->addSubview(toolbatView());
    root->addSubview(panel);
}

platform::UIInterfaceOrientationMask
DialogOthersCardViewController::supportedInterfaceOrientations() const {
    return platform::UIInterfaceOrientationMask::portrait;
}

}  // namespace kestrova
