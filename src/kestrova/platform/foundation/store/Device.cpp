#include "kestrova/platform/foundation/store/Device.h"

#include <sys/utsname.h>
#include <uuid/uuid.h>

#include <cctype>
#include <mutex>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

namespace {
struct State {
    std::mutex mutex;
    std::optional<std::string> machineOverride;
    std::optional<std::string> versionOverride;
    std::optional<std::string> vendorOverride;
};

State& state() {
    // Never destroyed: the store writer's thread may ask for the identifier while the process
    // ends.
    static NoDestructor<State> s;
    static const bool guarded = (fork_guard::guard(fork_guard::Rank::leaf, s->mutex), true);
    (void)guarded;
    return *s;
}

// 8-4-4-4-12 hexadecimal digits, as uuid_unparse writes them.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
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
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

constexpr const char* kFileName = "identifierForVendor";

// The identifier in a stored text (trailing blanks dropped), upper-cased; none when it is not one.
std::optional<std::string> identifierIn(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!isUUIDText(text)) return std::nullopt;
    return upper(text);
}

}  // namespace

std::string Device::machineIdentifier() {
    {
        std::lock_guard lock(state().mutex);
        if (state().machineOverride) return *state().machineOverride;
    }
    utsname info{};
    if (::uname(&info) != 0) {
        return {};
    }
    return info.machine;
}

std::string Device::identifierForVendor() {
    {
        std::lock_guard lock(state().mutex);
        if (state().vendorOverride) return *state().vendorOverride;
    }
    // Read through the data directory's guard: a refused directory is never read, so a planted
    // identifier is never sent; there, one made here stays the same for the process.
    std::string identifier = StoreWriter::shared().identifier(kFileName, identifierIn, newUUID);
    std::lock_guard lock(state().mutex);
    return state().vendorOverride ? *state().vendorOverride : identifier;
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

}  // namespace kestrova::platform
