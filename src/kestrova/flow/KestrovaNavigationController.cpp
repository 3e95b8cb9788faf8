/*
 * Hands the orientation question to the visible screen, so that screen's own override decides the
 * answer.
 */
#include "kestrova/flow/KestrovaNavigationController.h"

namespace kestrova {

platform::UIInterfaceOrientationMask KestrovaNavigationController::supportedInterfaceOrientations()
    const {
    if (auto visible = visibleViewController()) return visible->supportedInterfaceOrientations();
    // Reached only when the lookup gives null.
    return platform::UIInterfaceOrientationMask::portrait;
}

}  // namespace kestrova
