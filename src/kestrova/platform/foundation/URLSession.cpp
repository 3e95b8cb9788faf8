#include "kestrova/platform/foundation/URLSession.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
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
#include <new>
#include <thread>
#include <unordered_map>

#include "kestrova/platform/foundation/ClockSeconds.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/foundation/ThreadMemory.h"
#include "kestrova/platform/foundation/TrustAnchors.h"
#include "kestrova/platform/foundation/URLSessionCore.h"

namespace kestrova::platform {

namespace {

// A browser's six for the loads of a page and its exchanges, and six more for images: a client
// that sends its images through the same session keeps them to six at once, so that no exchange
// waits behind an image for a connection.
constexpr long kMaximumConnectionsPerHost = 12;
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

CurlState::~CurlState() {
    // The easy handles leave the multi handle first; the share handle goes after it.
    for (auto& [easy, transfer] : transfers) curl_multi_remove_handle(multi, easy);
    transfers.clear();
    if (multi) curl_multi_cleanup(multi);
    spare.clear();
    cache.reset();
    sockets.reset();
}

SessionCore::SessionCore(URLSessionConfiguration configuration)
    : configuration_(std::move(configuration)) {
    // Before the session is complete: the TLS library's clean-up at exit is then registered
    // before a static session's destruction, and so runs after it.
    ensureCurlInitialised();
}

SessionCore::~SessionCore() = default;

bool SessionCore::ensureThreadsLocked() {
    if (stopping_) return false;
    if (threadsStarted_) return true;
    auto curl = std::make_unique<CurlState>();
    curl->multi = curl_multi_init();
    if (!curl->multi) return false;
    // At most that many connections to one server at a time; further loads wait for a free one
    // (kept connections are reused) instead of opening a burst of handshakes.
    curl_multi_setopt(curl->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaximumConnectionsPerHost);
    curl_multi_setopt(curl->multi, CURLMOPT_MAXCONNECTS, kMaximumKeptConnections);
    curl->cache = std::make_unique<SharedCache>();
    curl_ = std::move(curl);
    ioExited_ = false;
    // The core outlives the thread: its destruction joins it, or keeps the core for the
    // process's life when it leaves the thread to end on its own.
    io_ = std::thread([this] { ioLoop(); });
    threadsStarted_ = true;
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
            if (wake) curl_multi_wakeup(curl_->multi);
            return;
        }
    }
    deliver(task, std::nullopt, std::nullopt, makeError(URLError::Code::unsupportedURL));
}

std::optional<KeptConnection> SessionCore::freshestKeptConnection(const std::string& origin) {
    // The curl state is let go only once `stopping_` is set, under this lock.
    std::lock_guard lock(mutex_);
    if (!threadsStarted_ || stopping_ || !curl_) return std::nullopt;
    return curl_->sockets->freshest(origin);
}

void SessionCore::cancel(const std::shared_ptr<TaskState>& task) {
    // A task the parent of this process started is the parent's to complete.
    if (task->finished.load() || task->ofParent()) return;
    {
        std::lock_guard lock(mutex_);
        if (threadsStarted_ && !stopping_ && task->started.load()) {
            cancelled_.push_back(task);
            curl_multi_wakeup(curl_->multi);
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
        if (completion)
            runCompletion(completion, std::move(data), std::move(response), std::move(error));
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

// On the I/O thread, which holds `work_`: the completion runs without it (it may wait, or fork),
// and not at all once the session is being destroyed.
void SessionCore::runCompletion(URLSession::Completion& completion, std::optional<Data> data,
                                std::optional<HTTPURLResponse> response,
                                std::optional<URLError> error) {
    bool nested = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        nested = inCompletion_;  // from a completion that cancels or starts a task
        inCompletion_ = true;
        ioChanged_.notify_all();
    }
    if (nested) {
        completion(std::move(data), std::move(response), std::move(error));
        return;
    }
    struct Resume {
        SessionCore& core;
        ~Resume() {
            core.work_.lock();
            std::lock_guard lock(core.mutex_);
            core.inCompletion_ = false;
        }
    };
    pause();
    work_.unlock();
    Resume resume{*this};
    completion(std::move(data), std::move(response), std::move(error));
}

void SessionCore::shutdown() {
    bool exited = false;
    {
        std::unique_lock lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        if (threadsStarted_) {
            curl_multi_wakeup(curl_->multi);
            // The thread leaves its work in curl soon (the bound is a safety net); a completion
            // under way on it may block for ever and is not waited for.
            if (io_.get_id() != std::this_thread::get_id()) {
                ioChanged_.wait_for(lock, std::chrono::seconds(2),
                                    [this] { return ioExited_ || inCompletion_; });
            }
            exited = ioExited_;
        }
    }
    if (io_.joinable() && exited) {
        io_.join();
        std::lock_guard work(work_);
        curl_.reset();  // its kept connections closed here, before the TLS library's end
    } else if (io_.joinable()) {
        // Left to end on its own: what it works with stays for the process's life.
        io_.detach();
        setAside(shared_from_this());
    }
    // Completions that wait are dropped; one under way (it may block, say waiting for a main
    // thread that has stopped pumping) ends on its own, unwaited.
    completions_.stop();
}

std::shared_ptr<void> SessionCore::forgetParent() {
    struct ParentsWork {
        std::unique_ptr<CurlState> curl;
        std::vector<std::shared_ptr<TaskState>> incoming;
        std::vector<std::shared_ptr<TaskState>> cancelled;
    };
    auto parents = std::make_shared<ParentsWork>();
    parents->curl = std::move(curl_);
    parents->incoming.swap(incoming_);
    parents->cancelled.swap(cancelled_);
    // The parent's I/O thread does not exist here: its handle is dropped unjoined (nothing may
    // join or detach it), and whatever it left in the condition is not waited for.
    new (&io_) std::thread();
    new (&ioChanged_) std::condition_variable();
    ioThread_.store(std::thread::id());
    threadsStarted_ = false;
    ioExited_ = false;
    inCompletion_ = false;
    return parents;
}

std::unique_ptr<Transfer> SessionCore::finish(CurlState& curl, std::unique_ptr<Transfer> t,
                                              CURLcode result) {
    curl_multi_remove_handle(curl.multi, t->easy);
    if (result == CURLE_ABORTED_BY_CALLBACK && t->staleConnection) {
        // Nothing went out on the dead (or closing) connection, which the abort closed: again
        // from the top, on whatever connection curl picks next, a live kept one included. Each
        // time one connection fewer is kept, so the restarts are bounded by the kept ones.
        if ((t->resendable || !t->requestSent) && t->restarts <= kMaximumKeptConnections) {
            t->rewind();
            ++t->restarts;
            if (curl_multi_add_handle(curl.multi, t->easy) == CURLM_OK) return t;
        }
        deliver(t->task, std::nullopt, std::nullopt, t->failure(result));
        return nullptr;
    }
    if (result != CURLE_OK && t->resendable && t->sentOnKept && !t->replyStarted &&
        t->resends == 0 && !t->callbackFailed && !t->tooLarge && !t->redirectRefused &&
        (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR ||
         result == CURLE_GOT_NOTHING)) {
        // A kept connection ended under a GET before a byte of its reply, as when the server's
        // idle close crossed the request: it may be sent again (curl does so for some of these
        // ends, not all), once, on another connection. The customer sees nothing of it.
        t->rewind();
        ++t->resends;
        if (curl_multi_add_handle(curl.multi, t->easy) == CURLM_OK) return t;
        deliver(t->task, std::nullopt, std::nullopt, t->failure(result));
        return nullptr;
    }
    if (result != CURLE_OK) {
        deliver(t->task, std::nullopt, std::nullopt, t->failure(result));
        return nullptr;
    }
    t->noteReply();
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

// Before the I/O thread lets a fork come: the TLS library's state of this thread (its error
// queue, its random generators) is let go, made anew at its next use. A forked child's C library
// drops the thread-local data of the threads it has not, so state kept here would be lost there
// (and reported as leaked by a leak checker).
void SessionCore::pause() {
    OPENSSL_thread_stop();
}

void SessionCore::ioLoop() {
    // A peer that hangs up while TLS data is written must not end the process with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    ioThread_.store(std::this_thread::get_id());
    thread_memory::Noted noted;
    std::unique_lock work(work_);
    CurlState* curl = nullptr;
    {
        std::lock_guard lock(mutex_);
        curl = curl_.get();  // kept until this thread has ended
    }
    CURLM* multi = curl->multi;
    auto& transfers = curl->transfers;
    while (true) {
        std::vector<std::shared_ptr<TaskState>> incoming, cancelled;
        {
            std::lock_guard lock(mutex_);
            // Stopped, or forked from one of its completions: this is then the child's only
            // thread, and what it worked with is the parent's.
            if (stopping_ || curl_.get() != curl) break;
            incoming.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        for (auto& task : cancelled) {
            for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                if (it->second->task == task) {
                    curl_multi_remove_handle(multi, it->first);
                    transfers.erase(it);
                    break;
                }
            }
        }
        for (auto& task : incoming) {
            if (task->finished.load()) continue;  // cancelled before it got here
            std::unique_ptr<Transfer> t =
                Transfer::make(task, configuration_, curl->cache ? curl->cache->handle() : nullptr,
                               *curl->sockets, curl->spare);
            if (t && (t->waitsFor = headToWaitFor(*curl, *t))) {
                // Held here, not yet handed to curl.
                t->waitsUntil = clockTimeAfter(loadNow(), headWaitBound());
                CURL* easy = t->easy;
                transfers.emplace(easy, std::move(t));
                continue;
            }
            if (!t || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                deliver(task, std::nullopt, std::nullopt, makeError(URLError::Code::unknown));
                continue;
            }
            CURL* easy = t->easy;
            transfers.emplace(easy, std::move(t));
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        for (auto& [easy, t] : transfers) {
            if (!t->waitsFor) t->performed = true;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = transfers.find(message->easy_handle);
            if (it == transfers.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            transfers.erase(it);
            if ((t = finish(*curl, std::move(t), message->data.result))) {
                CURL* easy = t->easy;
                transfers.emplace(easy, std::move(t));
            }
        }
        // A request that waited for a HEAD goes on its connection as soon as it is free.
        const bool waitEnded = endWaits(*curl, loadNow());

        // Loads that made no progress for their time-out, or that passed their overall deadline,
        // fail; the next deadline bounds the wait.
        const auto now = loadNow();
        // On the tests' own clock its moves are seen within a few milliseconds.
        const bool testsClock = onTestsClock();
        auto wait = std::chrono::milliseconds(testsClock ? 5 : 1000);
        for (auto it = transfers.begin(); it != transfers.end();) {
            Transfer& t = *it->second;
            const auto idleDeadline = clockTimeAfter(t.lastActivity, t.timeout);
            const auto deadline = std::min(idleDeadline, t.deadline);
            if (now >= deadline || t.task->finished.load()) {
                std::unique_ptr<Transfer> expired = std::move(it->second);
                it = transfers.erase(it);
                curl_multi_remove_handle(multi, expired->easy);
                deliver(expired->task, std::nullopt, std::nullopt,
                        makeError(URLError::Code::timedOut));
                continue;
            }
            if (testsClock) {
                t.task->deadlineAt(
                    std::chrono::duration<double>(deadline.time_since_epoch()).count());
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            if (t.waitsFor) {
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(t.waitsUntil - now));
            }
            ++it;
        }
        if (waitEnded) continue;  // curl takes them at once
        pause();
        work.unlock();  // a fork may come while this waits
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)),
                        nullptr);
        work.lock();
    }
    // The transfers left go with the curl state, once this thread has ended.
    std::lock_guard lock(mutex_);
    if (curl_.get() != curl) return;
    ioExited_ = true;
    ioChanged_.notify_all();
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
    : core_(std::make_shared<SessionCore>(std::move(configuration))) {
    url_session_detail::enrol(core_);
}

URLSession::~URLSession() {
    core_->shutdown();
}

std::optional<std::string> URLSession::originOf(const std::string& address) {
    return url_session_detail::originOf(address.c_str());
}

std::optional<KeptConnection> URLSession::freshestKeptConnection(
    const std::string& address) const {
    const auto origin = originOf(address);
    if (!origin) return std::nullopt;
    return core_->freshestKeptConnection(*origin);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         Completion completion) {
    auto state = std::make_shared<TaskState>(core_, std::move(request), std::move(completion));
    return std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(std::move(state)));
}

}  // namespace kestrova::platform
