// The URL session's process-wide settings.
#include <cmath>
#include <mutex>

#include "kestrova/platform/foundation/ClockSeconds.h"
#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/TrustAnchors.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform {

using url_session_detail::openTaskCounter;
using url_session_detail::SessionSettings;
using url_session_detail::sessionSettings;

namespace url_session_detail {

SessionSettings& sessionSettings() {
    static SessionSettings* s = [] {
        auto* made = new SessionSettings;  // never destroyed: loads may read it at exit
        // Taken while no other lock is; a forked child may start a load at once.
        fork_guard::guard(fork_guard::Rank::leaf, made->mutex);
        return made;
    }();
    return *s;
}

std::atomic<std::size_t>& openTaskCounter() {
    static std::atomic<std::size_t> count{0};
    return count;
}

std::atomic<std::uint64_t>& processGeneration() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}

void startCountingAnew() {
    ++processGeneration();
    openTaskCounter().store(0);
}

}  // namespace url_session_detail

bool URLSession::setExtraTrustAnchorFiles(std::vector<std::string> pemPaths, std::string* error) {
    TrustAnchorLoader::Result loaded = TrustAnchorLoader::load(pemPaths);
    if (!loaded.ok()) {
        if (error) *error = loaded.error;
        return false;
    }
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.anchors = std::move(loaded.bundle);
    return true;
}

bool URLSession::setMaximumBodyBytes(std::size_t bytes) {
    if (bytes == 0) return false;
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.maximumBodyBytes = bytes;
    return true;
}

std::size_t URLSession::maximumBodyBytes() {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    return s.maximumBodyBytes;
}

bool URLSession::setTaskDeadline(std::optional<double> seconds, std::string* reason) {
    if (seconds) {
        const std::string why = unsettableSecondsReason(*seconds);
        if (!why.empty()) {
            if (reason) *reason = "The deadline " + why + ".";
            return false;
        }
    }
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.deadline = seconds;
    return true;
}

std::optional<double> URLSession::taskDeadline() {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    return s.deadline;
}

std::size_t URLSession::openTaskCount() {
    return openTaskCounter().load();
}

void URLSession::setTimeoutOverrideForTesting(std::optional<double> seconds) {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.timeoutOverride = seconds;
}

void URLSession::setHeadWaitOverrideForTesting(std::optional<double> seconds) {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.headWaitOverride = seconds;
}

}  // namespace kestrova::platform
