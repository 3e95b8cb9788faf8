/*
 * Answers questions about the device from test overrides first, then from the system, fixed values
 * or the stored vendor identifier. One mutex guards the overrides and the cached identifier. The
 * identifier is loaded or made on first use and again whenever the data directory's generation has
 * moved on.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cstdint>
#include <mutex>

#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/StoreDirectory.h"
#include "platform/foundation/StoreWriter.h"

namespace platform {

namespace {
struct State {
    std::mutex mutex;
    std::optional<std::string> machineOverride;
    std::optional<std::string> versionOverride;
    std::optional<std::string> vendorOverride;
    std::string vendorIdentifier;  // for the data directory of `vendorGeneration`
    std::uint64_t vendorGeneration = 0;
};

State& state() {
    static State s;
    return s;
}

// 8-4-4-4-12 hexadecimal digits, as uuid_unparse writes them.
bool isUUIDText(const std::string& text) {
    // 32 digits and 4 dashes.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: `isxdigit` is undefined for a negative char, which a damaged file
        // could hold.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string newUUID() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 36 characters and the terminating zero.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

// Read through the data directory's guard: a refused directory, or a file there that is a
// symbolic link or another user's, is never read, so a planted identifier is never sent.
std::string loadOrCreateVendorIdentifier() {
    constexpr const char* kFileName = "identifierForVendor";
    auto directory = DataDirectory::open();
    if (directory) {
        directory->removeStaleTemporaryFiles(kFileName);
        FileReadResult read = directory->read(kFileName);
        if (read.status == FileReadStatus::Ok) {
            std::string text = read.bytes;
            // The file is written with a newline at its end, which would make the text 37
            // characters long and fail the check below.
            while (!text.empty() &&
                   (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
                text.pop_back();
            }
            if (isUUIDText(text)) {
                // Hexadecimal digits in lower case are accepted, but callers get the upper-case
                // form that `newUUID` also produces.
                return upper(text);
            }
        }
        // Reached with a failed read or with content that is no UUID. An absent file leaves
        // nothing to keep.
        if (read.status != FileReadStatus::Absent) {
            // Not an identifier we wrote: keep it aside, make a new one.
            setStoreFileAside(*directory, kFileName, read);
        }
    }
    std::string identifier = newUUID();
    StoreWriter::shared().write(directory, kFileName, identifier + "\n", 0600);
    // Returned whether or not a directory could be opened; the caller caches it, so it stays the
    // same within one generation.
    return identifier;
}
}  // namespace

std::string Device::machineIdentifier() {
    {
        // The lock covers just the override; `uname` runs without it.
        std::lock_guard lock(state().mutex);
        if (state().machineOverride) {
            return *state().machineOverride;
        }
    }
    utsname info{};
    if (::uname(&info) != 0) {
        return {};
    }
    return info.machine;
}

std::string Device::identifierForVendor() {
    State& s = state();
    // Held during the disk work too, so two threads asking at once cannot each make an identifier.
    std::lock_guard lock(s.mutex);
    if (s.vendorOverride) {
        return *s.vendorOverride;
    }
    // Read before loading: if the directory is changed meanwhile, the older number is remembered
    // and the next call loads again.
    std::uint64_t generation = DataDirectory::generation();
    if (s.vendorIdentifier.empty() || s.vendorGeneration != generation) {
        s.vendorIdentifier = loadOrCreateVendorIdentifier();
        s.vendorGeneration = generation;
    }
    return s.vendorIdentifier;
}

std::string Device::systemVersion() {
    std::lock_guard lock(state().mutex);
    return state().versionOverride.value_or("17.0");
}

std::string Device::systemName() {
    return "iOS";
}

std::string Device::model() {
    return "iPhone";
}

// In this and the two setters below, an empty optional ends the override. The vendor override
// leaves the cached identifier alone, so that one shows again afterwards if the data directory has
// not been set anew.
void Device::setMachineIdentifierForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(state().mutex);
    state().machineOverride = std::move(identifier);
}

void Device::setSystemVersionForTesting(std::optional<std::string> version) {
    std::lock_guard lock(state().mutex);
    state().versionOverride = std::move(version);
}

void Device::setIdentifierForVendorForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(state().mutex);
    state().vendorOverride = std::move(identifier);
}

}  // namespace platform
