#include "kestrova/platform/foundation/Device.h"

#include <sys/utsname.h>
#include <uuid/uuid.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/StoreWriter.h"

namespace kestrova::platform {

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
    // Never destroyed: the store writer's thread may ask for the identifier while the process
    // ends.
    static NoDestructor<State> s;
    static const bool guarded = (fork_guard::guard(fork_guard::Rank::leaf, s->mutex), true);
    (void)guarded;
    return *s;
}

// 8-4-4-4-12 hexadecimal digits, as uuid_unparse writes them.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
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
    if (!isUUIDText(text)) {
        return std::nullopt;
    }
    return upper(text);
}

// The identifier this process goes on with: the first one found or made stands, whichever thread
// finds or makes it.
std::string settle(std::string identifier, std::uint64_t generation) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.vendorIdentifier.empty() || s.vendorGeneration != generation) {
        s.vendorIdentifier = std::move(identifier);
        s.vendorGeneration = generation;
    }
    return s.vendorIdentifier;
}

// Read from the database through the data directory's guard: a refused directory is never
// read, so a planted identifier is never sent. One made here is committed by the store writer;
// in a refused directory it stays the same for the process.
std::string loadOrCreateVendorIdentifier(std::uint64_t generation) {
    const StoreContent stored = StoreWriter::shared().contentOf(StoreKind::device);
    if (auto it = stored.find(kFileName); it != stored.end()) {
        if (const std::string* text = std::get_if<std::string>(&it->second)) {
            if (auto found = identifierIn(*text)) return settle(*found, generation);
        }
    }
    // On the writer's thread (the start's preload) the identifier is stored at once, unless
    // another process stored one first: processes starting together agree on one. Elsewhere
    // (the main thread never waits for the disk) it is handed to the writer, which keeps one
    // stored first by another process (logged then).
    const std::string candidate = newUUID();
    if (auto claimed = StoreWriter::shared().claim(StoreKind::device, kFileName, candidate)) {
        return settle(*claimed, generation);
    }
    std::string identifier = settle(candidate, generation);
    StoreWriter::shared().put(StoreKind::device, kFileName, identifier);
    return identifier;
}
}  // namespace

std::string Device::machineIdentifier() {
    {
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
    std::uint64_t generation = DataDirectory::generation();
    {
        std::lock_guard lock(s.mutex);
        if (s.vendorOverride) {
            return *s.vendorOverride;
        }
        if (!s.vendorIdentifier.empty() && s.vendorGeneration == generation) {
            return s.vendorIdentifier;
        }
    }
    // Found or made without the state's mutex held: a thread that reads the database never
    // holds up another that asks (the main thread above all).
    std::string identifier = loadOrCreateVendorIdentifier(generation);
    std::lock_guard lock(s.mutex);
    return s.vendorOverride ? *s.vendorOverride : identifier;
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
