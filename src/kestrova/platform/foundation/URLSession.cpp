#include "kestrova/platform/foundation/URLSession.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "kestrova/platform/foundation/ClockSeconds.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/TrustAnchors.h"
#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform {

namespace {

constexpr long kMaximumConnectionsPerHost = 6;
// Idle connections kept for reuse, whatever their host. libcurl's default keeps four per transfer
// in flight, so once a burst of logo downloads ended the cache shrank and closed the connections
// the next exchanges would have reused: every start paid about three new TLS handshakes.
constexpr long kMaximumKeptConnections = 16;

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace url_session_detail {

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    explicit SessionCore(URLSessionConfiguration configuration)
        : configuration_(std::move(configuration)) {}
    ~SessionCore() {
        // Every easy handle is gone by now; the share handle goes after the multi handle.
        if (multi_) curl_multi_cleanup(multi_);
        cache_.reset();
    }

    void start(const std::shared_ptr<TaskState>& task);
    void cancel(const std::shared_ptr<TaskState>& task);
    // Hands the result to the completion queue, once per task.
    void deliver(const std::shared_ptr<TaskState>& task, std::optional<Data> data,
                 std::optional<HTTPURLResponse> response, std::optional<URLError> error);
    void shutdown();

private:
    bool ensureThreadsLocked();
    void ioLoop();
    // Hands the transfer's result on; returns it instead when it is to start again.
    std::unique_ptr<Transfer> finish(std::unique_ptr<Transfer> transfer, CURLcode result);

    const URLSessionConfiguration configuration_;
    // Guards everything below up to the completion queue.
    std::mutex mutex_;
    bool threadsStarted_ = false;
    bool stopping_ = false;
    CURLM* multi_ = nullptr;
    std::unique_ptr<SharedCache> cache_;
    // Outlives the multi handle: its connections call it as they close.
    ConnectionSockets sockets_;
    std::vector<std::shared_ptr<TaskState>> incoming_;
    std::vector<std::shared_ptr<TaskState>> cancelled_;
    std::thread io_;
    std::atomic<std::thread::id> ioThread_{};
    std::condition_variable ioExit_;
    bool ioExited_ = false;

    // Cancellations and refusals complete here, off the caller's thread.
    SerialQueue completions_{"URL session completions", SerialQueue::StopAtExit::no};
};

bool SessionCore::ensureThreadsLocked() {
    if (stopping_) return false;
    if (threadsStarted_) return true;
    ensureCurlInitialised();
    multi_ = curl_multi_init();
    if (!multi_) return false;
    // At most a browser's number of connections to one server at a time; further loads wait for a
    // free one (kept connections are reused) instead of opening a burst of handshakes.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaximumConnectionsPerHost);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaximumKeptConnections);
    cache_ = std::make_unique<SharedCache>();
    threadsStarted_ = true;
    // The threads keep the core alive while they run, so a late completion never outlives it.
    auto self = shared_from_this();
    io_ = std::thread([self] { self->ioLoop(); });
    return true;
}

void SessionCore::start(const std::shared_ptr<TaskState>& task) {
    const URL& url = task->request.url;
    const std::string scheme = lowercased(url.scheme());
    const bool loadable = (scheme == "http" || scheme == "https") && !url.host().empty();
    {
        std::lock_guard lock(mutex_);
        if (!ensureThreadsLocked()) return;
        task->opened();
        if (loadable) {
            // Tasks that are waiting already have woken the I/O thread, which takes them all at
            // once: a burst of loads (a grid's logos) wakes it once, not once per load.
            const bool wake = incoming_.empty();
            incoming_.push_back(task);
            if (wake) curl_multi_wakeup(multi_);
            return;
        }
    }
    deliver(task, std::nullopt, std::nullopt, makeError(URLError::Code::unsupportedURL));
}

void SessionCore::cancel(const std::shared_ptr<TaskState>& task) {
    if (task->finished.load()) return;
    {
        std::lock_guard lock(mutex_);
        if (threadsStarted_ && !stopping_ && task->started.load()) {
            cancelled_.push_back(task);
            curl_multi_wakeup(multi_);
        }
    }
    // Complete now; the I/O thread drops the transfer when it sees the request.
    deliver(task, std::nullopt, std::nullopt, makeError(URLError::Code::cancelled));
}

void SessionCore::deliver(const std::shared_ptr<TaskState>& task, std::optional<Data> data,
                          std::optional<HTTPURLResponse> response, std::optional<URLError> error) {
    if (task->finished.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        if (!ensureThreadsLocked()) {
            task->close();
            return;
        }
    }
    // Closes the task when the step has run or is dropped unrun.
    struct Closer {
        std::shared_ptr<TaskState> task;
        ~Closer() {
            if (task) task->close();
        }
    };
    auto closer = std::make_shared<Closer>();
    closer->task = task;
    if (std::this_thread::get_id() == ioThread_.load()) {
        // A load that ended on the I/O thread completes right there: one thread hand-over less
        // between the reply and its caller (completions only hand their result on).
        URLSession::Completion completion = std::move(task->completion);
        task->completion = nullptr;
        if (completion) completion(std::move(data), std::move(response), std::move(error));
        return;
    }
    // Cancellations and refusals (from the caller's thread) complete on the completion queue.
    completions_.post([task, closer, data = std::move(data), response = std::move(response),
                            error = std::move(error)]() mutable {
        // Run once, then let go of what the completion holds (it may hold the task itself).
        URLSession::Completion completion = std::move(task->completion);
        task->completion = nullptr;
        if (completion) completion(std::move(data), std::move(response), std::move(error));
        completion = nullptr;
        task->close();
    });
}

void SessionCore::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        if (!threadsStarted_) return;
        curl_multi_wakeup(multi_);
    }
    bool ioExited = false;
    if (io_.get_id() != std::this_thread::get_id()) {
        // A completion that runs on the I/O thread and blocks must not hang the process's exit.
        std::unique_lock lock(mutex_);
        ioExited = ioExit_.wait_for(lock, std::chrono::seconds(5), [this] { return ioExited_; });
    }
    if (ioExited) {
        io_.join();
    } else {
        io_.detach();
    }
    // Completions that wait are dropped; one under way (it may block, say waiting for a main
    // thread that has stopped pumping) ends on its own, unwaited.
    completions_.stop();
}

std::unique_ptr<Transfer> SessionCore::finish(std::unique_ptr<Transfer> t, CURLcode result) {
    curl_multi_remove_handle(multi_, t->easy);
    if (result == CURLE_ABORTED_BY_CALLBACK && t->staleConnection) {
        // Again from the top, on a new connection: only when that sends nothing a second time.
        if ((t->resendable || !t->requestSent) && t->restarts == 0) {
            t->rewind();
            curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
            if (curl_multi_add_handle(multi_, t->easy) == CURLM_OK) return t;
        }
        deliver(t->task, std::nullopt, std::nullopt, t->failure(result));
        return nullptr;
    }
    if (result != CURLE_OK) {
        deliver(t->task, std::nullopt, std::nullopt, t->failure(result));
        return nullptr;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    t->response.statusCode = static_cast<int>(status);
    t->response.url = effective ? effective : t->task->request.url.absoluteString();
    char* location = nullptr;
    if (!t->task->followsRedirects.load() && status >= 300 && status < 400 &&
        curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        t->response.redirectURL = std::string(location);
    deliver(t->task, std::move(t->received), std::move(t->response), std::nullopt);
    return nullptr;
}

void SessionCore::ioLoop() {
    // A peer that hangs up while TLS data is written must not end the process with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    ioThread_.store(std::this_thread::get_id());
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
    while (true) {
        std::vector<std::shared_ptr<TaskState>> incoming, cancelled;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            incoming.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        for (auto& task : cancelled) {
            for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                if (it->second->task == task) {
                    curl_multi_remove_handle(multi_, it->first);
                    transfers.erase(it);
                    break;
                }
            }
        }
        for (auto& task : incoming) {
            if (task->finished.load()) continue;  // cancelled before it got here
            std::unique_ptr<Transfer> t =
                Transfer::make(task, configuration_, cache_ ? cache_->handle() : nullptr, sockets_);
            if (!t || curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
                deliver(task, std::nullopt, std::nullopt, makeError(URLError::Code::unknown));
                continue;
            }
            CURL* easy = t->easy;
            transfers.emplace(easy, std::move(t));
        }

        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = transfers.find(message->easy_handle);
            if (it == transfers.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            transfers.erase(it);
            if ((t = finish(std::move(t), message->data.result))) {
                CURL* easy = t->easy;
                transfers.emplace(easy, std::move(t));
            }
        }

        // Loads that made no progress for their time-out, or that passed their overall deadline,
        // fail; the next deadline bounds the wait.
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        for (auto it = transfers.begin(); it != transfers.end();) {
            Transfer& t = *it->second;
            const auto idleDeadline = clockTimeAfter(t.lastActivity, t.timeout);
            const auto deadline = std::min(idleDeadline, t.deadline);
            if (now >= deadline || t.task->finished.load()) {
                std::unique_ptr<Transfer> expired = std::move(it->second);
                it = transfers.erase(it);
                curl_multi_remove_handle(multi_, expired->easy);
                deliver(expired->task, std::nullopt, std::nullopt,
                        makeError(URLError::Code::timedOut));
                continue;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            ++it;
        }
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)),
                        nullptr);
    }
    for (auto& [easy, t] : transfers) curl_multi_remove_handle(multi_, easy);
    transfers.clear();
    std::lock_guard lock(mutex_);
    ioExited_ = true;
    ioExit_.notify_all();
}

}  // namespace url_session_detail

using url_session_detail::SessionCore;
using url_session_detail::TaskState;

void URLSessionDataTask::resume() {
    if (state_->started.exchange(true) || state_->finished.load()) return;
    {
        url_session_detail::SessionSettings& s = url_session_detail::sessionSettings();
        std::lock_guard lock(s.mutex);
        state_->anchors = s.anchors;
    }
    if (auto session = state_->session.lock()) session->start(state_);
}

void URLSessionDataTask::cancel() {
    if (auto session = state_->session.lock()) session->cancel(state_);
}

void URLSessionDataTask::setFollowsRedirects(bool follows) {
    state_->followsRedirects.store(follows);
}

URLSession& URLSession::shared() {
    static URLSession session;
    return session;
}

URLSession::URLSession() : URLSession(URLSessionConfiguration{}) {}

URLSession::URLSession(URLSessionConfiguration configuration)
    : core_(std::make_shared<SessionCore>(std::move(configuration))) {}

URLSession::~URLSession() {
    core_->shutdown();
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         Completion completion) {
    auto state = std::make_shared<TaskState>(core_, std::move(request), std::move(completion));
    return std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(std::move(state)));
}

}  // namespace kestrova::platform
