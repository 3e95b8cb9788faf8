#pragma once
// What the platform tells about the device, reported as the mobile platform the library is
// written for. Each can be replaced by tests.

#include <optional>
#include <string>

namespace kestrova::platform {

struct Device {
    // uname's machine field, e.g. "x86_64" ("hw.machine" on a phone, e.g. "iPhone11,8").
    static std::string machineIdentifier();
    // Upper-case UUID text made by the stores' load and kept in their database, so the same
    // across runs that share a data directory (for the process, where it cannot be stored).
    // Empty before the load (as the platform's is nil until the device can give it).
    static std::string identifierForVendor();
    static std::string systemVersion();  // "17.0"
    static std::string systemName() { return "iOS"; }
    static std::string model() { return "iPhone"; }

    // Test hooks; none returns to the real reading.
    static void setMachineIdentifierForTesting(std::optional<std::string> identifier);
    static void setSystemVersionForTesting(std::optional<std::string> version);
    static void setIdentifierForVendorForTesting(std::optional<std::string> identifier);
};

}  // namespace kestrova::platform
