#pragma once
// The simulator's inside, shared by its facade (Simulator.cpp) and by how it serves a request
// (SimulatorServing.cpp): the servers, the scripts, the requests recorded and held. Private to
// the simulator.

#include <httplib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway-sim/GatewayModel.h"
#include "gateway-sim/Simulator.h"
#include "gateway-sim/TLSServer.h"
#include "gateway-sim/TestAuthority.h"

namespace gateway_sim {

namespace detail {

inline constexpr std::array<Host, 3> kHosts = {Host::Sandbox, Host::LivePayment,
                                               Host::LiveCustomer};

inline std::size_t indexOf(Host host) {
    return static_cast<std::size_t>(host);
}

}  // namespace detail

struct Simulator::Impl {
    explicit Impl(SimulatorConfig config);
    ~Impl();

    void serve(Host host, const httplib::Request& req, httplib::Response& res);
    RecordedRequest record(Host host, const httplib::Request& req);
    void waitUnlessStopping(double seconds);
    // Waits (without end when none), cut short by stop() and by clearScripts() after `epoch`.
    void waitUnlessCleared(std::optional<double> seconds, std::uint64_t epoch);
    // `waitUnlessCleared` without end, the request counted as held meanwhile.
    void holdUntilCleared(int clientPort, std::uint64_t epoch);
    // A scripted delay: on the wall, or on the test's clock (`onTestsClock`, when the
    // configuration has one), the request counted as held until that clock reaches its time.
    void delay(int clientPort, double seconds, bool onTestsClock);
    // Whether a hold is still on (`mutex` held).
    bool holdingLocked(int clientPort) const;
    void streamReply(const ScriptedReply& reply, httplib::Response& res);
    void startServers();
    void stopServers();

    detail::TestAuthority authority;
    detail::GatewayModel model;
    const std::string tempDir;
    const std::string caPath;

    mutable std::mutex mutex;  // guards what follows
    std::map<std::string, ScriptedReply> scripts;
    std::vector<RecordedRequest> records;
    // The requests held now: until the scripts of `epoch` are cleared, or until the test's
    // clock reaches `until`.
    struct Hold {
        int port = -1;
        std::uint64_t epoch = 0;
        std::optional<double> until;
        std::function<double()> clock;
        bool on(std::uint64_t scriptEpoch) const;
    };
    std::map<std::uint64_t, Hold> holds;
    std::uint64_t nextHold = 0;
    std::function<void(Host, const std::string&, const std::string&)> logger;
    std::array<int, 3> ports{};
    bool everStarted = false;

    std::mutex lifecycle;  // serialises start() and stop(); guards `servers`
    struct Running {
        std::unique_ptr<detail::TLSServer> server;
        std::thread thread;
    };
    std::array<Running, 3> servers;
    bool running = false;

    std::mutex waitMutex;
    std::condition_variable waitSignal;
    bool stopping = false;

    std::atomic<std::uint64_t> streamed{0};
    // Counts clearScripts() calls: a streamed reply ends when the scripts it came from are cleared.
    std::atomic<std::uint64_t> scriptEpoch{0};
};

}  // namespace gateway_sim
