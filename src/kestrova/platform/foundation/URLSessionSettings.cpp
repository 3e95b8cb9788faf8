// The URL session's process-wide settings.
#include <cmath>
#include <functional>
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

namespace {
// Whether the tests' own clock is set, read without the lock on every load's progress.
std::atomic<bool>& testsClockSet() {
    static std::atomic<bool> set{false};
    return set;
}
// The tests' own clock, when one is set (the lock taken only then).
std::function<double()> testsClock() {
    if (!testsClockSet().load()) return {};
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    return s.testsClock;
}
}  // namespace

double connectionSeconds() {
    if (const auto clock = testsClock()) return clock();
    static const auto start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool onTestsClock() {
    return testsClockSet().load();
}

Clock::time_point loadNow() {
    const auto clock = testsClock();
    if (!clock) return Clock::now();
    return Clock::time_point{} +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clock()));
}

std::atomic<double>* slotDeadlines() {
    static std::atomic<double> deadlines[kRequestSlots] = {};
    return deadlines;
}

std::atomic<int>* requestSlots() {
    static std::atomic<int> slots[kRequestSlots] = {};  // all kFreeSlot
    return slots;
}

std::atomic<std::uint64_t>& processGeneration() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}

void startCountingAnew() {
    ++processGeneration();
    openTaskCounter().store(0);
    for (std::size_t i = 0; i < kRequestSlots; ++i) requestSlots()[i].store(kFreeSlot);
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

std::size_t URLSession::openTaskCountBesides(const std::function<bool(int localPort)>& held) {
    // Counted first: a task that ends meanwhile frees its slot before it leaves the count, so
    // it may be counted and not excepted (an answer too large, never too small).
    const std::size_t open = openTaskCounter().load();
    // On the tests' own clock a held load whose time-out has passed is about to fail: waited for.
    const bool timed = url_session_detail::onTestsClock();
    const double now = timed ? url_session_detail::connectionSeconds() : 0;
    std::size_t excepted = 0;
    std::atomic<int>* slots = url_session_detail::requestSlots();
    for (std::size_t i = 0; i < url_session_detail::kRequestSlots; ++i) {
        const int port = slots[i].load();
        if (port <= 0 || !held || !held(port)) continue;
        if (timed && now >= url_session_detail::slotDeadlines()[i].load()) continue;
        ++excepted;
    }
    return open > excepted ? open - excepted : 0;
}

void URLSession::setTimeoutOverrideForTesting(std::optional<double> seconds) {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.timeoutOverride = seconds;
}

void URLSession::setClockForTesting(std::function<double()> seconds) {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    url_session_detail::testsClockSet().store(static_cast<bool>(seconds));
    s.testsClock = std::move(seconds);
}

void URLSession::setHeadWaitOverrideForTesting(std::optional<double> seconds) {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    s.headWaitOverride = seconds;
}

}  // namespace kestrova::platform
