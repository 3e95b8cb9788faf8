#pragma once
// Pieces of the URL session that stand apart from its threads: what a failed transfer means, the
// origin of an address, and the cache of TLS sessions its loads share.

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/URLSession.h"

namespace platform {
class TrustBundle;
}

namespace platform::url_session_detail {

// Process-wide settings, read at the start of each load. With no extra anchor no bundle is set and
// curl uses the system's own.
struct SessionSettings {
    std::mutex mutex;
    std::shared_ptr<const TrustBundle> anchors;
    std::optional<double> timeoutOverride;
    std::size_t maximumBodyBytes = URLSession::defaultMaximumBodyBytes;
    std::optional<double> deadline;
};
SessionSettings& sessionSettings();
std::atomic<std::size_t>& openTaskCounter();

std::string lowercased(std::string s);
URLError makeError(URLError::Code code);
// Described in fixed words: curl's own messages may name the host or the address.
URLError errorFor(CURLcode code);
// The scheme, host and port of an address (the port made explicit); a relative reference is
// resolved against `base` first. None when it cannot be parsed.
std::optional<std::string> originOf(const char* address, const char* base = nullptr);

// A curl share handle for the session's TLS sessions and name look-ups, so that a new connection
// to a server resumes the TLS session of an earlier one instead of a full handshake. One lock per
// kind of data: curl may hold one kind while it asks for another.
class SharedCache {
public:
    SharedCache() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~SharedCache() {
        if (share_) curl_share_cleanup(share_);
    }
    SharedCache(const SharedCache&) = delete;
    SharedCache& operator=(const SharedCache&) = delete;
    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SharedCache*>(user)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SharedCache*>(user)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }
    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace platform::url_session_detail
