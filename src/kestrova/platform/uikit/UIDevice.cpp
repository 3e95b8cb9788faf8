#include "kestrova/platform/uikit/UIDevice.h"

#include <cstdlib>

#include "kestrova/platform/foundation/store/Device.h"

namespace kestrova::platform {

UIDevice& UIDevice::current() {
    static UIDevice device;
    return device;
}

std::string UIDevice::model() const {
    return Device::model();
}

std::string UIDevice::systemName() const {
    return Device::systemName();
}

std::string UIDevice::systemVersion() const {
    return Device::systemVersion();
}

int UIDevice::systemMajorVersion() const {
    return std::atoi(systemVersion().c_str());
}

std::optional<std::string> UIDevice::identifierForVendor() const {
    std::string id = Device::identifierForVendor();
    if (id.empty()) return std::nullopt;
    return id;
}

std::string UIDevice::machineIdentifier() {
    return Device::machineIdentifier();
}

}  // namespace kestrova::platform
