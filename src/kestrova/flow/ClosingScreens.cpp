#include "kestrova/flow/ClosingScreens.h"

#include "kestrova/core/KestrovaHandlers.h"

namespace kestrova {

void closeLibraryScreensWithoutResult(std::function<void()> completion) {
    // The same closing as the error alert's button: the main object stops waiting for a result.
    uiHandler().closeLibraryWithoutResult(true, std::move(completion));
}

}  // namespace kestrova
