#pragma once
// The device, as `UIDevice.current` describes it. Readings come from the foundation's `Device`
// (whose test hooks change them): the system version is 11 or later.

#include <optional>
#include <string>

namespace kestrova::platform {

class UIDevice {
public:
    enum class UserInterfaceIdiom { unspecified, phone, pad };

    static UIDevice& current();
    UIDevice(const UIDevice&) = delete;
    UIDevice& operator=(const UIDevice&) = delete;

    std::string model() const;  // "iPhone"
    std::string localizedModel() const { return model(); }
    std::string name() const { return model(); }
    std::string systemName() const;     // "iOS"
    std::string systemVersion() const;  // e.g. "17.0"
    // The major system version (11 or later), from `systemVersion`.
    int systemMajorVersion() const;
    std::optional<std::string> identifierForVendor() const;
    UserInterfaceIdiom userInterfaceIdiom() const { return UserInterfaceIdiom::phone; }
    // The operating system's machine identifier (uname's machine field, e.g. "iPhone11,8").
    static std::string machineIdentifier();

private:
    UIDevice() = default;
};

}  // namespace kestrova::platform
