#pragma once
// The library's own navigation controller. It answers the system's orientation questions with
// those of the screen it shows (portrait for every screen of the library) and never rotates by
// itself. Kept to the library's controller, so the host's own navigation controllers keep their
// answers.

#include "kestrova/platform/uikit/UINavigationController.h"

namespace kestrova {

class KestrovaNavigationController : public platform::UINavigationController {
public:
    using platform::UINavigationController::UINavigationController;

    bool shouldAutorotate() const override { return false; }
    // The visible screen's orientations; portrait while nothing is shown.
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
};

}  // namespace kestrova
