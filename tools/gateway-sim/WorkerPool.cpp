#include "gateway-sim/WorkerPool.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <system_error>

namespace gateway_sim::detail {

namespace {

// How long a thread without a request waits for one before it ends: a burst's threads do not
// outlive it for long, and a steady client does not start one for each request.
constexpr auto kIdleThreadTime = std::chrono::seconds(5);

}  // namespace

WorkerPool::WorkerPool(int maximumThreads, Serve serve)
    : maximum_(maximumThreads), serve_(std::move(serve)) {}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::post(std::unique_ptr<ServerConnection> connection) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return;  // closed here, as it goes
    joinEnded();
    queue_.push_back(std::move(connection));
    if (idle_ >= static_cast<int>(queue_.size()) || static_cast<int>(threads_.size()) >= maximum_) {
        signal_.notify_one();
        return;
    }
    threads_.emplace_back();
    const auto self = std::prev(threads_.end());
    try {
        *self = std::thread([this, self] { work(self); });
    } catch (const std::system_error&) {
        // No thread to be had now: the connection waits for one that is free.
        threads_.erase(self);
        if (threads_.empty()) queue_.pop_back();  // none ever will be: closed
    }
}

void WorkerPool::shutdown() {
    std::list<std::thread> threads;
    std::deque<std::unique_ptr<ServerConnection>> queued;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queued.swap(queue_);
        threads.swap(threads_);
        ended_.clear();
    }
    signal_.notify_all();
    queued.clear();
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::joinEnded() {
    for (auto ended : ended_) {
        // Each has left its loop; joining waits only for its last instructions.
        ended->join();
        threads_.erase(ended);
    }
    ended_.clear();
}

void WorkerPool::work(std::list<std::thread>::iterator self) {
    // A client that hangs up while a reply is written must not end the whole process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = signal_.wait_for(lock, kIdleThreadTime,
                                            [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;  // joined by shutdown()
        if (!woken) {
            ended_.push_back(self);  // joined by the next post() or by shutdown()
            return;
        }
        std::unique_ptr<ServerConnection> connection = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        serve_(std::move(connection));
        lock.lock();
    }
}

}  // namespace gateway_sim::detail
