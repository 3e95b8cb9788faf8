// A request that waits for a HEAD's answer to take its connection (URLSession.h says when): the
// HEAD it waits for, and the end of its wait.
#include <algorithm>
#include <mutex>
#include <vector>

#include "kestrova/platform/foundation/URLSessionCore.h"

namespace kestrova::platform::url_session_detail {

double headWaitBound() {
    SessionSettings& s = sessionSettings();
    std::lock_guard lock(s.mutex);
    return s.headWaitOverride.value_or(URLSession::headWaitSeconds);
}

std::uint64_t SessionCore::headToWaitFor(const CurlState& curl, const Transfer& t) {
    if (t.head || t.origin.empty()) return 0;
    // One request waits for each HEAD: its connection serves one next request.
    std::vector<std::uint64_t> waitedFor;
    for (const auto& [easy, other] : curl.transfers) {
        if (other->waitsFor) waitedFor.push_back(other->waitsFor);
    }
    for (const auto& [easy, other] : curl.transfers) {
        if (!other->head || other->origin != t.origin || other->waitsFor) continue;
        if (std::find(waitedFor.begin(), waitedFor.end(), other->serial) != waitedFor.end())
            continue;
        // Out on a kept connection, its answer a round trip away at most. Not handed to curl yet:
        // it takes a free kept connection when there is one (or shows that it makes a new one
        // at its first turn, which ends the wait).
        if (other->outOnKeptAlone()) {
            if (curl.sockets->anyFree(t.origin, !t.resendable)) return 0;
            return other->serial;
        }
        if (!other->performed) return other->serial;
    }
    return 0;
}

bool SessionCore::endWaits(CurlState& curl, Clock::time_point now) {
    bool went = false;
    for (auto it = curl.transfers.begin(); it != curl.transfers.end();) {
        Transfer& t = *it->second;
        if (!t.waitsFor) {
            ++it;
            continue;
        }
        const Transfer* head = nullptr;
        for (const auto& [easy, other] : curl.transfers) {
            if (other->serial == t.waitsFor) head = other.get();
        }
        // Goes once the HEAD has ended (answered or not), once it turns out to make a connection
        // of its own, once another connection is free, and at its bound in any case.
        const bool waits = head && now < t.waitsUntil &&
                           (head->outOnKeptAlone() || !head->performed) &&
                           !curl.sockets->anyFree(t.origin, !t.resendable);
        if (waits) {
            ++it;
            continue;
        }
        t.waitsFor = 0;
        t.lastActivity = now;  // its own time-out counts from here
        if (curl_multi_add_handle(curl.multi, t.easy) != CURLM_OK) {
            std::unique_ptr<Transfer> failed = std::move(it->second);
            it = curl.transfers.erase(it);
            deliver(failed->task, std::nullopt, std::nullopt, makeError(URLError::Code::unknown));
            continue;
        }
        went = true;
        ++it;
    }
    return went;
}

}  // namespace kestrova::platform::url_session_detail
