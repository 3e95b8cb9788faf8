#pragma once
// Pieces of the URL session that stand apart from its threads: a task's state, one load's curl
// transfer, what a failed transfer means, the origin of an address, the sockets of its connections
// and the cache of TLS sessions its loads share.

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova::platform {
class TrustBundle;
}
typedef struct ssl_ctx_st SSL_CTX;

namespace kestrova::platform::url_session_detail {

using Clock = std::chrono::steady_clock;
class SessionCore;
class ConnectionSockets;

// Process-wide settings, read at the start of each load. With no extra anchor no bundle is set and
// curl uses the system's own.
struct SessionSettings {
    std::mutex mutex;
    std::shared_ptr<const TrustBundle> anchors;
    std::optional<double> timeoutOverride;
    std::optional<double> headWaitOverride;
    std::size_t maximumBodyBytes = URLSession::defaultMaximumBodyBytes;
    std::optional<double> deadline;
    std::function<double()> testsClock;
};
SessionSettings& sessionSettings();
// Seconds on the clock that kept connections' idle time is counted on: the steady clock, or the
// tests' own (URLSession::setClockForTesting). Taken while no other lock is held.
double connectionSeconds();
// Whether the tests' own clock is set, and now on the clock the loads' time-outs count on (the
// tests' own set on the steady clock's scale from its epoch).
bool onTestsClock();
Clock::time_point loadNow();
std::atomic<std::size_t>& openTaskCounter();
// Where the open tasks' requests are: one slot per open task (while there are free ones), holding
// the local port of the connection its request went out on, or kNotOut. A slot is taken after the
// task is counted and let go before it is no longer counted, so the tasks seen here are always
// among those counted. Atomics alone: read from any thread, and nothing to release at a fork.
inline constexpr int kFreeSlot = 0, kNotOut = -1;
inline constexpr std::size_t kRequestSlots = 256;
std::atomic<int>* requestSlots();
// Beside each slot: when, on the tests' own clock, the load's time-out or deadline passes.
std::atomic<double>* slotDeadlines();
// Which process the tasks belong to: 0 at the start, one more in each forked child. A task opened
// in an earlier one is its parent's work: the child neither counts nor completes it.
std::atomic<std::uint64_t>& processGeneration();
// In a forked child: no task of its own is open yet.
void startCountingAnew();

std::string lowercased(std::string s);
URLError makeError(URLError::Code code);
// Described in fixed words: curl's own messages may name the host or the address.
URLError errorFor(CURLcode code);
// The scheme, host and port of an address (the port made explicit); a relative reference is
// resolved against `base` first. None when it cannot be parsed.
std::optional<std::string> originOf(const char* address, const char* base = nullptr);

// The sockets of a session's connections, as libcurl opens and closes them, so that a kept
// connection can be looked at just before a request goes out on it.
//
// libcurl takes an idle connection for alive when a byte is waiting on it, and a TLS server that
// closes an idle connection leaves exactly that: its closure alert, then the end of the stream.
// A request sent there finds the connection gone; libcurl then sends it again on the next kept
// connection, which may be just as dead. Here any input on an idle HTTP/1.x connection counts as
// its end (nothing else may arrive between replies), before anything is sent.
class ConnectionSockets {
public:
    ConnectionSockets() = default;
    ConnectionSockets(const ConnectionSockets&) = delete;
    ConnectionSockets& operator=(const ConnectionSockets&) = delete;

    // Lets the connections the transfer opens be known here; curl keeps the callbacks with each
    // connection, so this object must outlive the multi handle's connection cache.
    void attach(CURL* easy);

    enum class Use {
        fresh,  // the connection's first request
        kept,   // a kept connection, quiet as it should be
        // A kept HTTP/2 connection: requests share it, none waits for another's end.
        multiplexed,
        stale,  // a kept connection with input waiting, or closed by the server: nothing may go out
        // A kept connection idle for about as long as its server keeps one: its close may be on
        // its way, and a request sent now may meet it.
        closing,
    };
    // Called just before a request goes out on the connection these ports name (as curl reports
    // them for the transfer `easy`); counts the request. `once`: the request may reach the server
    // only once (a POST), so a connection idle past the bound for servers that announce none is
    // not used either. `connection` names the connection for `replied`.
    // `origin` (scheme://host:port) is what the request was addressed to: the connection is
    // counted as kept for that origin from here on.
    Use beforeRequest(CURL* easy, const char* peerIP, int peerPort, int localPort, bool once,
                      const std::string& origin, std::uint64_t& connection);
    // A reply ended on `connection`: it is idle from now on, for as long as the server announced
    // (`Keep-Alive: timeout=`, none when it announced nothing).
    void replied(std::uint64_t connection, std::optional<double> keepAliveSeconds);
    // Of the connections that carried a request to `origin` and are still open, the one idle for
    // the shortest time (0 while a request is on it); none when there is none. A connection with
    // input waiting or closed by its server is left out.
    std::optional<KeptConnection> freshest(const std::string& origin);
    // Whether a connection that carried a request to `origin` is idle now and would carry the
    // next (`once`: a request that goes out once), as `beforeRequest` would judge it.
    bool anyFree(const std::string& origin, bool once);

    // How long a connection whose server announced no keep-alive is used for a request that goes
    // out once. The servers with short idle times announce theirs (Apache and Node.js: 5 s);
    // those that do not keep idle connections longer: nginx 75 s, cloud load balancers 60 s and
    // more. Below the shortest of those, with room for a mobile network's round trips.
    static constexpr double kUnannouncedKeepAliveSeconds = 50;
    // Kept free of a server's announced time: the request's way there and the close's way back
    // at a mobile network's round trips (a few hundred milliseconds), and the server's own timer.
    static constexpr double kKeepAliveMarginSeconds = URLSession::keptConnectionMarginSeconds;

private:
    static curl_socket_t open(void* self, curlsocktype purpose,
                              struct curl_sockaddr* address) noexcept;
    static int close(void* self, curl_socket_t socket) noexcept;

    struct Socket {
        std::string peer;  // "address port", once connected
        int localPort = -1;
        std::size_t requests = 0;  // sent on it so far
        std::uint64_t serial = 0;  // which connection the descriptor stands for
        double idleSince = 0;      // connectionSeconds()
        std::optional<double> keepAlive;  // as its server last announced it
        std::string origin;  // of the last request it carried
        bool busy = false;   // a request went out and its reply's head has not come
    };
    static bool aboutToClose(const Socket& socket, bool once, double now);

    std::mutex mutex_;
    std::unordered_map<curl_socket_t, Socket> sockets_;
    std::uint64_t nextSerial_ = 0;
};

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
    // A mutex that cannot be locked ends the process (noexcept): there is no transfer to fail.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
        static_cast<SharedCache*>(user)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
        static_cast<SharedCache*>(user)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }
    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct TaskState {
    std::weak_ptr<SessionCore> session;
    URLRequest request;
    URLSession::Completion completion;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> followsRedirects{true};
    // The trust anchors in force when the task was resumed: a change of the setting afterwards
    // (a reset between two payments, say) does not reach a load already queued. Written before the
    // task is handed to the I/O thread.
    std::shared_ptr<const TrustBundle> anchors;
    // Counted in openTaskCount() from its start until its completion has run or been dropped.
    std::atomic<bool> open{false};
    std::atomic<std::uint64_t> generation{processGeneration().load()};
    // Its slot in requestSlots() while open; none when every slot was taken.
    std::atomic<std::atomic<int>*> slot{nullptr};

    TaskState(std::weak_ptr<SessionCore> s, URLRequest r, URLSession::Completion c)
        : session(std::move(s)), request(std::move(r)), completion(std::move(c)) {}
    ~TaskState() { close(); }

    void opened() {
        generation.store(processGeneration().load());
        if (open.exchange(true)) return;
        ++openTaskCounter();
        std::atomic<int>* slots = requestSlots();
        for (std::size_t i = 0; i < kRequestSlots; ++i) {
            int free = kFreeSlot;
            if (slots[i].compare_exchange_strong(free, kNotOut)) {
                slotDeadlines()[i].store(std::numeric_limits<double>::infinity());
                slot.store(&slots[i]);
                break;
            }
        }
    }
    void close() {
        if (!open.exchange(false)) return;
        if (std::atomic<int>* mine = slot.exchange(nullptr); mine && !ofParent())
            mine->store(kFreeSlot);
        if (!ofParent()) --openTaskCounter();
    }
    // Its time-out or deadline passes at `seconds` on the tests' own clock.
    void deadlineAt(double seconds) {
        if (std::atomic<int>* mine = slot.load())
            slotDeadlines()[mine - requestSlots()].store(seconds);
    }
    // Its request goes out on the connection from `localPort` (kNotOut: it is not out).
    void requestOut(int localPort) {
        if (std::atomic<int>* mine = slot.load()) mine->store(localPort > 0 ? localPort : kNotOut);
    }
    // Started in the process this one was forked from.
    bool ofParent() const {
        return started.load() && generation.load() != processGeneration().load();
    }
};

// One load in flight: its curl handle and what its callbacks gather. Owned by the I/O thread.
// The alerts of a transfer's TLS handshake, if any (their descriptions as TLS numbers them):
// what the server sent, and what this side sent on what it received.
struct HandshakeAlerts {
    std::atomic<int> received{-1};
    std::atomic<int> sent{-1};
};
// Watches the handshakes of a new TLS context for their alerts; false when it cannot.
bool watchHandshake(SSL_CTX* context, const std::shared_ptr<HandshakeAlerts>& alerts);
// The developer's words for a TLS failure: the certificate check that failed, or how the
// handshake ended before that; empty for any other failure.
std::string tlsFailureDetail(CURLcode result, CURL* easy, const HandshakeAlerts& alerts);

// Easy handles out of use, kept for the next transfers (a few: as many as run at once at most).
// Each is handed out with no option of an earlier transfer left on it.
class EasyHandles {
public:
    EasyHandles() = default;
    EasyHandles(const EasyHandles&) = delete;
    EasyHandles& operator=(const EasyHandles&) = delete;
    ~EasyHandles() { clear(); }

    // A handle with curl's defaults; none when curl has none to give.
    CURL* take();
    // Takes `easy` back (out of any multi handle), or cleans it up when enough are kept.
    void giveBack(CURL* easy);
    void clear();

private:
    std::vector<CURL*> handles_;
};

struct Transfer {
    // The transfer for a task, set up for the session's configuration, TLS cache and sockets, on
    // a handle from `handles` (which gets it back at the transfer's end); none when curl has no
    // handle to give.
    static std::unique_ptr<Transfer> make(const std::shared_ptr<TaskState>& task,
                                          const URLSessionConfiguration& configuration,
                                          CURLSH* share, ConnectionSockets& sockets,
                                          EasyHandles& handles);
    ~Transfer();

    // Before it starts again from the top on another connection.
    void rewind();
    // A response's head (or the whole reply) has come on the connection of the last request.
    void noteReply();
    // What a failed transfer means to the caller.
    URLError failure(CURLcode result) const;

    std::shared_ptr<TaskState> task;
    CURL* easy = nullptr;
    EasyHandles* handles = nullptr;  // where `easy` goes back
    curl_slist* headers = nullptr;
    std::string body;
    std::shared_ptr<const TrustBundle> anchors;
    std::shared_ptr<HandshakeAlerts> handshake = std::make_shared<HandshakeAlerts>();
    Data received;
    HTTPURLResponse response;
    double timeout = 60;
    std::size_t maximumBodyBytes = 0;
    std::size_t headerBytes = 0;
    int currentStatus = 0;  // of the response whose header is being read
    bool tooLarge = false;
    bool redirectRefused = false;
    bool unrepeatableRedirected = false;  // a redirect answered a request that goes out once
    bool callbackFailed = false;          // a callback's work threw: the transfer stops
    Clock::time_point startedAt = loadNow();
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point lastActivity = loadNow();
    curl_off_t uploaded = 0;

    ConnectionSockets* sockets = nullptr;
    std::string origin;  // scheme://host:port of the request (and of any redirect followed)
    // GET and HEAD may go out again; any other method (every POST) reaches the server at most once.
    bool resendable = false;
    bool requestSent = false;   // the request has gone out (on this hop or an earlier one)
    bool replyStarted = false;  // some reply came to the last request that went out
    bool resendRefused = false;
    bool staleConnection = false;  // stopped before sending: the kept connection was dead
    bool sentOnKept = false;  // the last request went out on a kept connection
    bool multiplexed = false;  // the last request went out on a kept HTTP/2 connection
    bool head = false;         // a HEAD: its answer is a head alone, and ends it
    // Handed to curl at least once since it was added: a HEAD that has not gone out by then is
    // making a connection of its own.
    bool performed = false;
    // Tells this transfer from any other of its session (easy handles are used again).
    std::uint64_t serial = 0;
    // Held back from curl while it waits for the answer of the HEAD whose serial this is (none:
    // 0), until `waitsUntil` at most.
    std::uint64_t waitsFor = 0;
    Clock::time_point waitsUntil{};
    // The HEAD went out on a kept connection that serves one request at a time: its connection
    // is free again once it is answered.
    bool outOnKeptAlone() const { return head && requestSent && sentOnKept && !multiplexed; }
    std::uint64_t connection = 0;  // the connection the last request went out on
    int restarts = 0;  // from the top, nothing of it sent (a dead or closing connection skipped)
    int resends = 0;   // from the top after a kept connection died before any reply (a GET)

private:
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept;
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept;
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                          curl_off_t ulnow) noexcept;
    static int beforeRequest(void* user, char* peerIP, char*, int peerPort, int localPort) noexcept;
};

}  // namespace kestrova::platform::url_session_detail
