#pragma once
// A URL session's core: its I/O thread over a curl multi handle, and the rules that thread keeps
// at exit and across a fork, the same as the background queues':
//
// - Its curl state (the multi handle with its kept connections, the TLS cache, the transfers) is
//   made with the I/O thread at the first load, and let go when the session is destroyed, once
//   that thread has ended: on the destroying thread, before the TLS library's own clean-up at
//   exit (the first session makes libcurl set that library up, before it is complete itself).
// - The destruction waits for the I/O thread only while it works in curl, which ends on its own.
//   A completion under way on it (one that may block) is not waited for: the thread ends on its
//   own, and the curl state it works with is left in place, reachable, for the process's life.
// - After a fork the child's session is its own and starts empty: the parent's transfers, its
//   connections and the tasks it had started are set aside (never used, closed or completed
//   here), and the child's first load starts an I/O thread of its own. The fork waits only for
//   the I/O thread's work in curl to reach a pause, so that no lock of curl's or of the TLS
//   library's is held across it.

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform::url_session_detail {

// What one I/O thread works with. Destroyed only once no thread works with it.
struct CurlState {
    CURLM* multi = nullptr;
    std::unique_ptr<SharedCache> cache;
    // Outlives the multi handle: its connections call it as they close.
    std::unique_ptr<ConnectionSockets> sockets = std::make_unique<ConnectionSockets>();
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
    // Easy handles of ended transfers, their options reset, for the next ones: a new handle costs
    // its allocations (its buffers among them) and their release on every request.
    EasyHandles spare;

    CurlState() = default;
    CurlState(const CurlState&) = delete;
    CurlState& operator=(const CurlState&) = delete;
    ~CurlState();
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    explicit SessionCore(URLSessionConfiguration configuration);
    ~SessionCore();

    void start(const std::shared_ptr<TaskState>& task);
    void cancel(const std::shared_ptr<TaskState>& task);
    // Hands the result to the completion queue, once per task.
    void deliver(const std::shared_ptr<TaskState>& task, std::optional<Data> data,
                 std::optional<HTTPURLResponse> response, std::optional<URLError> error);
    void shutdown();
    // URLSession::freshestKeptConnection for an origin (scheme://host:port).
    std::optional<KeptConnection> freshestKeptConnection(const std::string& origin);

    // Fork handlers (URLSessionFork.cpp). Before the fork: the I/O thread's work in curl, then
    // the state's lock (an inner rank); after it, in the parent: both let go; in the child:
    // `forgetParent` with both held (it returns the parent's work, to be set aside), then both
    // let go.
    void lockWork() { work_.lock(); }
    void unlockWork() { work_.unlock(); }
    void lockState() { mutex_.lock(); }
    void unlockState() { mutex_.unlock(); }
    std::shared_ptr<void> forgetParent();

private:
    bool ensureThreadsLocked();
    void ioLoop();
    static void pause();
    void runCompletion(URLSession::Completion& completion, std::optional<Data> data,
                       std::optional<HTTPURLResponse> response, std::optional<URLError> error);
    // The serial of the HEAD a new transfer is to wait for before it goes to curl (URLSession.h
    // says when); 0 when it goes at once.
    static std::uint64_t headToWaitFor(const CurlState& curl, const Transfer& t);
    // Hands to curl each transfer whose wait for a HEAD has ended; true when any went.
    bool endWaits(CurlState& curl, Clock::time_point now);
    // Hands the transfer's result on; returns it instead when it is to start again.
    std::unique_ptr<Transfer> finish(CurlState& curl, std::unique_ptr<Transfer> transfer,
                                     CURLcode result);

    const URLSessionConfiguration configuration_;
    // Held by the I/O thread while it works in curl (not while it waits, nor in a completion).
    std::mutex work_;
    // Guards everything below up to the completion queue.
    std::mutex mutex_;
    bool threadsStarted_ = false;
    bool stopping_ = false;
    std::unique_ptr<CurlState> curl_;
    std::vector<std::shared_ptr<TaskState>> incoming_;
    std::vector<std::shared_ptr<TaskState>> cancelled_;
    std::thread io_;
    std::atomic<std::thread::id> ioThread_{};
    std::condition_variable ioChanged_;
    bool ioExited_ = false;
    bool inCompletion_ = false;  // the I/O thread runs a completion

    // Cancellations and refusals complete here, off the caller's thread.
    SerialQueue completions_{"URL session completions", SerialQueue::StopAtExit::no};
};

// How long a request waits for a HEAD's answer at most (URLSession::headWaitSeconds, or the
// tests' own).
double headWaitBound();

// Lets the session's core follow the process's forks (URLSessionFork.cpp).
void enrol(const std::shared_ptr<SessionCore>& core);
// Keeps what is never to be destroyed reachable for the process's life: the curl state of a
// thread left to end on its own, the parent's work in a forked child.
void setAside(std::shared_ptr<void> leftover);

}  // namespace kestrova::platform::url_session_detail
