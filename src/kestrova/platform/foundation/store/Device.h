#pragma once
// What the platform tells about the device. On Linux: the machine identifier is uname's machine
// field (e.g. "x86_64"); the vendor identifier is a random UUID made once and kept in the data
// directory; the system is reported as the mobile platform the library is written for. Each can
// be replaced by tests.

#include <optional>
#include <string>

namespace kestrova::platform {

struct Device {
    // uname's machine field, e.g. "x86_64" ("hw.machine" on a phone, e.g. "iPhone11,8").
    static std::string machineIdentifier();
    // Upper-case UUID text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": claimed by the stores'
    // load and kept in their database in the data directory, so it stays the same across runs
    // that share a data directory. When it can't be stored (or the directory is refused) it
    // still stays the same for the process. Empty before the stores are loaded (as the platform's
    // is nil until the device can give it).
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
