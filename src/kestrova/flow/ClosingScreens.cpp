#include "kestrova/flow/ClosingScreens.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UINavigationController.h"

namespace kestrova {

void closeLibraryScreensWithoutResult(std::function<void()> completion) {
    // The same closing as the error alert's button.
    if (auto navigation = uiHandler().mainNavigationController) {
        navigation->dismiss(true, std::move(completion));
    } else if (completion) {
        platform::DispatchQueue::main().async(std::move(completion));
    }
}

}  // namespace kestrova
