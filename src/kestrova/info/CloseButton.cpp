#include "kestrova/info/CloseButton.h"

#include <optional>
#include <string>

#include "kestrova/core/DeviceModelName.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/info/InfoTesting.h"
#include "platform/uikit/UIButton.h"

namespace kestrova {

namespace {

std::optional<std::string>& modelNameOverride() {
    static std::optional<std::string> name;
    return name;
}

}  // namespace

void setDeviceModelNameForTesting(std::optional<std::string> modelName) {
    modelNameOverride() = std::move(modelName);
}

bool isSmallDevice() {
    const std::string& name = modelNameOverride() ? *modelNameOverride() : deviceModelName();
    return name.find("iPhone SE") != std::string::npos ||
           name.find("iPhone 5s") != std::string::npos;
}

std::shared_ptr<platform::UIButton> makeCloseButton(const platform::CGRect& frame) {
    auto button = std::make_shared<platform::UIButton>(frame);
    button->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    button->setClipsToBounds(true);
    button->setTintColor(uiHandler().colorStore.primary_color);
    setImageFromBundle(*button, "close", platform::UIControl::State::normal);
    return button;
}

}  // namespace kestrova
