#include "kestrova/platform/foundation/Device.h"

#include <sys/utsname.h>
#include <uuid/uuid.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <mutex>

#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/StoreChanges.h"
#include "kestrova/platform/foundation/StoreDirectory.h"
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

// The identifier in a file's bytes (trailing blanks dropped), upper-cased; none when it is not one.
std::optional<std::string> identifierIn(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!isUUIDText(text)) {
        return std::nullopt;
    }
    return upper(text);
}

// The write that makes a new identifier durable keeps whatever identifier the file holds by
// then: every process that shares the directory goes on with the one it found there.
class KeepIdentifier final : public StoreChanges {
public:
    explicit KeepIdentifier(std::string made) : made_(std::move(made)) {}
    bool absorb(const StoreChanges& newer) override {
        const auto* same = dynamic_cast<const KeepIdentifier*>(&newer);
        if (same) {
            made_ = same->made_;
        }
        return same != nullptr;
    }
    std::optional<std::string> applyTo(const std::string& current) const override {
        return identifierIn(current).value_or(made_) + "\n";
    }

private:
    std::string made_;
};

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

// Read through the data directory's guard: a refused directory, or a file there that is a
// symbolic link or another user's, is never read, so a planted identifier is never sent.
//
// An identifier already stored is read as it is (a store file is only ever replaced whole). One
// is made under the directory's lock: two processes starting together on one data directory
// agree on one identifier (the second reads the first one's), so what either registers with the
// gateway belongs to the identifier that is stored. The lock is waited for no longer than
// `patience`, and not at all on the main thread. When this process's own writer holds it, the
// identifier made here is settled before the writer's thread can settle another, and the one
// settled is the one written, so the process and its file agree. When another process holds it,
// this process makes its own, keeps it and hands it to the store writer, which stores it unless
// another has been stored by then (logged).
std::string loadOrCreateVendorIdentifier(std::chrono::milliseconds patience,
                                         std::uint64_t generation) {
    auto directory = DataDirectory::open();
    if (!directory) {
        return settle(newUUID(), generation);
    }
    FileReadResult unlocked = directory->read(kFileName);
    if (unlocked.status == FileReadStatus::Ok) {
        if (auto found = identifierIn(unlocked.bytes)) {
            return settle(*found, generation);
        }
    }
    bool heldHere = false;
    std::optional<StoreDirectory::Lock> held = directory->lockWithin(patience, &heldHere);
    std::string identifier;
    if (held) {
        directory->removeStaleTemporaryFiles(kFileName, *held);
        FileReadResult read = directory->read(kFileName);
        if (read.status == FileReadStatus::Ok) {
            if (auto found = identifierIn(read.bytes)) {
                return settle(*found, generation);
            }
        }
        if (read.status != FileReadStatus::Absent) {
            // Not an identifier we wrote: keep it aside, make a new one.
            setStoreFileAside(*directory, kFileName, read);
        }
        // One that another thread of this process settled meanwhile is the one to store.
        identifier = settle(newUUID(), generation);
        // In place at once for any other process, without waiting for the disk: the writer
        // makes it durable with its next batch. (Should this fail, the writer's write stores it.)
        std::string error;
        (void)directory->replace(kFileName, identifier + "\n", 0600, error, /*durable=*/false);
    } else {
        identifier = settle(newUUID(), generation);
        if (!heldHere) {
            std::fprintf(stderr,
                         "Kestrova storage: %s is locked by another process; this process made a "
                         "device identifier of its own, stored unless that process stores one "
                         "first\n",
                         directory->path().c_str());
        }
    }
    StoreWriter::shared().write(directory, kFileName, identifier + "\n", 0600,
                                std::make_unique<KeepIdentifier>(identifier));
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
    // Found or made without the state's mutex held: a thread that waits for the directory's lock
    // never holds up another that asks (the main thread above all).
    const auto patience =
        RunLoop::main().isMainThread() ? std::chrono::milliseconds(0) : StoreWriter::kLockPatience;
    std::string identifier = loadOrCreateVendorIdentifier(patience, generation);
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
