#pragma once
// The device, as `UIDevice.current` describes it: the system version is 11 or later. The vendor
// identifier is the one the stores keep (`StoreWriter`); the machine and the system are read here.
// Each reading can be replaced by tests, from any thread.

#include <optional>
#include <string>

namespace kestrova::platform {

class UIDevice {
public:
    enum class UserInterfaceIdiom { unspecified, phone, pad };

    static UIDevice& current();
    UIDevice(const UIDevice&) = delete;
    UIDevice& operator=(const UIDevice&) = delete;

    std::string model() const { return "iPhone"; }
    std::string localizedModel() const { return model(); }
    std::string name() const { return model(); }
    std::string systemName() const { return "iOS"; }
    std::string systemVersion() const;  // "17.0"
    // The major system version (11 or later), from `systemVersion`.
    int systemMajorVersion() const;
    // Upper-case UUID text made by the stores' load and kept in their database, so the same
    // across runs that share a data directory (for the process, where it cannot be stored). None
    // before the load, as the platform's is nil until the device can give it.
    std::optional<std::string> identifierForVendor() const;
    UserInterfaceIdiom userInterfaceIdiom() const { return UserInterfaceIdiom::phone; }
    // uname's machine field, e.g. "x86_64" ("hw.machine" on a phone, e.g. "iPhone11,8").
    static std::string machineIdentifier();

    // Test hooks; none returns to the real reading ("" for the vendor identifier: none).
    static void setMachineIdentifierForTesting(std::optional<std::string> identifier);
    static void setSystemVersionForTesting(std::optional<std::string> version);
    static void setIdentifierForVendorForTesting(std::optional<std::string> identifier);

private:
    UIDevice() = default;
};

}  // namespace kestrova::platform
