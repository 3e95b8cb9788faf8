#include "kestrova/platform/uikit/UIDevice.h"

#include <sys/utsname.h>

#include <atomic>
#include <memory>

#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

namespace {

// The tests' replacements, read from any thread: each read takes its own reference, and no lock is
// held across a fork. Never destroyed: a background thread may read one while the process ends.
enum Overridden { kMachine, kVersion, kVendor };
std::atomic<std::shared_ptr<const std::string>>& slot(Overridden which) {
    static auto* slots = new std::atomic<std::shared_ptr<const std::string>>[3];
    return slots[which];
}

std::optional<std::string> overridden(Overridden which) {
    const auto value = slot(which).load();
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

void setOverride(Overridden which, std::optional<std::string> value) {
    slot(which).store(value ? std::make_shared<const std::string>(std::move(*value)) : nullptr);
}

}  // namespace

UIDevice& UIDevice::current() {
    static UIDevice device;
    return device;
}

std::string UIDevice::systemVersion() const {
    return overridden(kVersion).value_or("17.0");
}

int UIDevice::systemMajorVersion() const {
    // The leading digits, bounded: a version set by a test may be any text.
    int major = 0;
    for (char c : systemVersion()) {
        if (c < '0' || c > '9' || major > 1000) break;
        major = major * 10 + (c - '0');
    }
    return major;
}

std::optional<std::string> UIDevice::identifierForVendor() const {
    if (auto vendor = overridden(kVendor)) {
        return vendor->empty() ? std::nullopt : vendor;
    }
    // Read through the data directory's guard: a refused directory is never read, so a planted
    // identifier is never sent; there, one made at the load stays the same for the process.
    const auto value = StoreWriter::shared().value(StoreKind::device, kDeviceIdentifierKey);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text && !text->empty() ? std::optional<std::string>(*text) : std::nullopt;
}

std::string UIDevice::machineIdentifier() {
    if (auto machine = overridden(kMachine)) return *machine;
    utsname info{};
    return ::uname(&info) == 0 ? info.machine : "";
}

void UIDevice::setMachineIdentifierForTesting(std::optional<std::string> identifier) {
    setOverride(kMachine, std::move(identifier));
}
void UIDevice::setSystemVersionForTesting(std::optional<std::string> version) {
    setOverride(kVersion, std::move(version));
}
void UIDevice::setIdentifierForVendorForTesting(std::optional<std::string> identifier) {
    setOverride(kVendor, std::move(identifier));
}

}  // namespace kestrova::platform
