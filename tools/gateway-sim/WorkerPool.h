#pragma once

// The threads that serve a server's requests: at most a fixed number, started as requests need
// them and ended after a while without one. A connection handed over is served by a free thread,
// by a new one while there are fewer than the maximum, or else by the first to be free; waiting
// for a thread costs it nothing but its place in the queue. Connections only come here once a
// request's bytes have arrived (ConnectionPoller), so a thread is held by a request being served,
// never by a client that sends nothing.

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway-sim/ServerConnection.h"

namespace gateway_sim::detail {

class WorkerPool {
public:
    using Serve = std::function<void(std::unique_ptr<ServerConnection>)>;

    WorkerPool(int maximumThreads, Serve serve);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::unique_ptr<ServerConnection> connection);
    // Closes the connections not taken yet, and each one posted from now on; waits for those
    // being served.
    void shutdown();

private:
    void work(std::list<std::thread>::iterator self);
    void joinEnded();  // under mutex_

    const int maximum_;
    Serve serve_;
    std::mutex mutex_;
    std::condition_variable signal_;
    std::deque<std::unique_ptr<ServerConnection>> queue_;
    std::list<std::thread> threads_;
    std::vector<std::list<std::thread>::iterator> ended_;  // to be joined
    int idle_ = 0;
    bool stopping_ = false;
};

}  // namespace gateway_sim::detail
