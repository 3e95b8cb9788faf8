#include "gateway-sim/Simulator.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "gateway-sim/Connections.h"
#include "gateway-sim/FormCodec.h"
#include "gateway-sim/GatewayModel.h"
#include "gateway-sim/TLSServer.h"
#include "gateway-sim/TestAuthority.h"

namespace gateway_sim {

namespace {

constexpr std::array<Host, 3> kHosts = {Host::Sandbox, Host::LivePayment, Host::LiveCustomer};

std::size_t indexOf(Host host) {
    return static_cast<std::size_t>(host);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Headers that the HTTP server adds to a request itself; no client sent them.
bool isServerPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// A private directory for the authority's PEM file, so that parallel simulators never share one.
std::string makePrivateTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-gwsim-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("gateway simulator: cannot make a temporary directory");
    }
    return pattern;
}

}  // namespace

const char* hostName(Host host) {
    switch (host) {
        case Host::Sandbox:
            return "sandbox";
        case Host::LivePayment:
            return "live-payment";
        case Host::LiveCustomer:
            return "live-customer";
    }
    return "unknown";
}

std::optional<std::string> RecordedRequest::value(const std::string& key) const {
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::keys() const {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& [key, value] : pairs) out.push_back(key);
    return out;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

struct Simulator::Impl {
    explicit Impl(SimulatorConfig config)
        : authority(config.stateDirectory),
          model(std::move(config)),
          tempDir(authority.keptCertificatePath().empty() ? makePrivateTempDir() : ""),
          caPath(tempDir.empty() ? authority.keptCertificatePath() : tempDir + "/ca.pem") {
        if (!tempDir.empty()) {
            std::ofstream out(caPath, std::ios::binary | std::ios::trunc);
            out << authority.caCertificatePEM();
            if (!out.flush())
                throw std::runtime_error("gateway simulator: cannot write the CA file");
        }
        logger = model.config().requestLogger;
    }

    ~Impl() {
        std::error_code ignored;
        if (!tempDir.empty()) std::filesystem::remove_all(tempDir, ignored);
    }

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

void Simulator::Impl::streamReply(const ScriptedReply& reply, httplib::Response& res) {
    const std::uint64_t epoch = scriptEpoch.load();
    auto writable = [this, epoch] {
        std::lock_guard<std::mutex> lock(waitMutex);
        return !stopping && scriptEpoch.load() == epoch;
    };
    if (reply.hugeBodyBytes > 0) {
        const std::uint64_t total = reply.hugeBodyBytes;
        res.set_content_provider(
            static_cast<std::size_t>(total), reply.contentType.c_str(),
            [this, writable](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'x');
                const std::size_t n = std::min(length, block.size());
                if (!writable() || !sink.write(block.data(), n)) return false;
                streamed += n;
                (void)offset;
                return true;
            });
        return;
    }
    const std::string body = reply.body.empty() ? std::string("x") : reply.body;
    const double interval = reply.dripIntervalSeconds;
    const bool endless = reply.endless;
    res.set_chunked_content_provider(
        reply.contentType.c_str(), [this, writable, epoch, body, interval, endless](
                                       std::size_t offset, httplib::DataSink& sink) {
            if (!writable()) return false;
            if (interval > 0) {
                waitUnlessCleared(interval, epoch);
                if (!writable()) return false;
                const std::size_t at = endless ? offset % body.size() : offset;
                if (at >= body.size()) {
                    sink.done();
                    return true;
                }
                if (!sink.write(body.data() + at, 1)) return false;
                ++streamed;
                return true;
            }
            static const std::string block(64 * 1024, 'x');
            if (!sink.write(block.data(), block.size())) return false;
            streamed += block.size();
            return true;
        });
}

RecordedRequest Simulator::Impl::record(Host host, const httplib::Request& req) {
    RecordedRequest rec;
    rec.host = host;
    rec.method = req.method;
    const std::string& target = req.target.empty() ? req.path : req.target;
    const std::size_t question = target.find('?');
    rec.path = target.substr(0, question);
    if (question != std::string::npos) rec.rawQuery = target.substr(question + 1);
    rec.rawBody = req.body;
    rec.clientPort = req.remote_port;
    rec.pairs = decodePairs(rec.rawQuery);
    if (!rec.rawBody.empty()) {
        Pairs bodyPairs = decodePairs(rec.rawBody);
        rec.pairs.insert(rec.pairs.end(), bodyPairs.begin(), bodyPairs.end());
    }
    for (const auto& [name, value] : req.headers) {
        if (!isServerPseudoHeader(name)) rec.headers[name] = value;
    }
    return rec;
}

void Simulator::Impl::waitUnlessStopping(double seconds) {
    std::unique_lock<std::mutex> lock(waitMutex);
    waitSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

void Simulator::Impl::waitUnlessCleared(std::optional<double> seconds, std::uint64_t epoch) {
    std::unique_lock<std::mutex> lock(waitMutex);
    const auto ended = [this, epoch] { return stopping || scriptEpoch.load() != epoch; };
    if (seconds) {
        waitSignal.wait_for(lock, std::chrono::duration<double>(*seconds), ended);
    } else {
        waitSignal.wait(lock, ended);
    }
}

void Simulator::Impl::holdUntilCleared(int clientPort, std::uint64_t epoch) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        id = ++nextHold;
        holds[id] = Hold{clientPort, epoch, std::nullopt, {}};
    }
    waitUnlessCleared(std::nullopt, epoch);
    std::lock_guard<std::mutex> lock(mutex);
    holds.erase(id);
}

void Simulator::Impl::delay(int clientPort, double seconds, bool onTestsClock) {
    const std::function<double()> clock = onTestsClock ? model.config().clock : nullptr;
    if (!clock) {
        waitUnlessStopping(seconds);
        return;
    }
    // Held until the test's clock says: the test moves its clock, not the wall.
    const double until = clock() + seconds;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        id = ++nextHold;
        holds[id] = Hold{clientPort, 0, until, clock};
    }
    {
        std::unique_lock<std::mutex> lock(waitMutex);
        while (!stopping && clock() < until) {
            // Woken by clockMoved(); the poll only bounds a test that moves its clock unsaid.
            waitSignal.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    holds.erase(id);
}

bool Simulator::Impl::Hold::on(std::uint64_t scriptEpoch) const {
    // Ended for the test the moment it ends, not when the holding thread next wakes.
    return until ? clock() < *until : epoch == scriptEpoch;
}

bool Simulator::Impl::holdingLocked(int clientPort) const {
    return std::any_of(holds.begin(), holds.end(), [&](const auto& entry) {
        return entry.second.port == clientPort && entry.second.on(scriptEpoch.load());
    });
}

void Simulator::Impl::serve(Host host, const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec = record(host, req);
    std::optional<ScriptedReply> scripted;
    std::function<void(Host, const std::string&, const std::string&)> log;
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(rec);
        if (auto it = scripts.find(rec.path); it != scripts.end()) scripted = it->second;
        log = logger;
        // Read with the script: a clearScripts() from here on releases a held reply.
        epoch = scriptEpoch.load();
    }
    if (log) log(host, rec.method, rec.path);
    if (scripted && scripted->appliesTo && !scripted->appliesTo(rec)) scripted.reset();

    if (scripted && scripted->dropOnKeptConnection) {
        if (detail::requestsServedBefore(req) > 0) {
            detail::dropWithoutReply(req.ssl);
            return;
        }
        scripted.reset();
    }

    const auto modelReply = [&] {
        detail::ServiceRequest request;
        request.host = host;
        request.method = rec.method;
        request.path = rec.path;
        request.params = rec.method == "GET" ? decodePairs(rec.rawQuery) : decodePairs(rec.rawBody);
        {
            std::lock_guard<std::mutex> lock(mutex);
            request.pagesBase =
                "https://127.0.0.1:" + std::to_string(ports[indexOf(Host::LivePayment)]);
        }
        return model.handle(request);
    };
    const auto send = [&res](const detail::ServiceReply& reply) {
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, reply.contentType.c_str());
    };

    if (scripted && scripted->stallAfterHandling) {
        // The gateway does what the request asks (a payment is taken), then stalls before its
        // answer, which is the usual one.
        const detail::ServiceReply reply = modelReply();
        if (scripted->heldUntilCleared) holdUntilCleared(rec.clientPort, epoch);
        if (scripted->delaySeconds > 0)
            delay(rec.clientPort, scripted->delaySeconds, scripted->delayOnTestsClock);
        send(reply);
        return;
    }

    if (scripted && scripted->stallBeforeHandling) {
        // The gateway stalls first, then does what the request asks and answers as usual.
        if (scripted->heldUntilCleared) holdUntilCleared(rec.clientPort, epoch);
        if (scripted->delaySeconds > 0)
            delay(rec.clientPort, scripted->delaySeconds, scripted->delayOnTestsClock);
        send(modelReply());
        return;
    }

    if (scripted) {
        if (scripted->heldUntilCleared) holdUntilCleared(rec.clientPort, epoch);
        if (scripted->delaySeconds > 0)
            delay(rec.clientPort, scripted->delaySeconds, scripted->delayOnTestsClock);
        if (scripted->dropConnection) {
            detail::dropConnection(req.ssl);
            return;
        }
        res.status = scripted->status;
        for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
        if (scripted->hugeBodyBytes > 0 || scripted->endless || scripted->dripIntervalSeconds > 0) {
            streamReply(*scripted, res);
        } else {
            res.set_content(
                scripted->bodyFromRequest ? scripted->bodyFromRequest(rec) : scripted->body,
                scripted->contentType.c_str());
        }
        return;
    }

    send(modelReply());
}

void Simulator::Impl::startServers() {
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        stopping = false;
    }
    // The configured ports until the first start succeeds; the same ones again after that.
    std::array<int, 3> wanted;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        wanted = ports;
        started = everStarted;
    }
    if (!started) {
        const SimulatorConfig current = model.config();
        wanted = {current.sandboxPort, current.livePaymentPort, current.liveCustomerPort};
    }
    const auto idleTimeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(model.config().idleTimeoutSeconds * 1000));
    const auto handshakeTimeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(model.config().handshakeTimeoutSeconds * 1000));
    const auto requestTimeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(model.config().requestTimeoutSeconds * 1000));
    for (Host host : kHosts) {
        Running& slot = servers[indexOf(host)];
        slot.server = std::make_unique<detail::TLSServer>(authority.serverCertificate(),
                                                          authority.serverKey());
        detail::TLSServer& server = *slot.server;
        if (!server.is_valid()) {
            stopServers();
            throw std::runtime_error("gateway simulator: cannot set up TLS");
        }
        // Address reuse lets a restart take its ports back at once; port sharing (the library's
        // default) would let a second simulator bind the same port and take half the requests.
        server.set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Connections stay open for further requests, as a standard HTTPS server keeps them;
        // stop() ends the idle ones itself.
        server.set_keep_alive_max_count(1000);
        server.set_keep_alive_timeout(static_cast<time_t>(
            std::max<std::int64_t>(1, (idleTimeout.count() + 999) / 1000)));
        server.setIdleTimeout(idleTimeout);
        if (model.config().clock) server.setClock(model.config().clock);
        server.setAnnouncesKeepAlive(model.config().announcesKeepAlive);
        server.setHandshakeTimeout(handshakeTimeout);
        server.setRequestTimeout(requestTimeout);
        // A body refused from its head is said where the gateway's refusals are.
        server.onBodyRefused([this, host](const std::string& path, const std::string& why) {
            const auto told = model.config().refusalLogger;
            if (told) told(host, path, why);
        });
        // Replies leave at once (no waiting to fill a segment), as standard servers send them.
        server.set_tcp_nodelay(true);
        httplib::Server::Handler handler = [this, host](const httplib::Request& req,
                                                        httplib::Response& res) {
            serve(host, req, res);
        };
        server.handleEveryRequest(handler);

        int port = wanted[indexOf(host)];
        if (port == 0) {
            port = server.bind_to_any_port("127.0.0.1");
        } else if (!server.bind_to_port("127.0.0.1", port)) {
            port = -1;
        }
        if (port <= 0) {
            const int asked = wanted[indexOf(host)];
            slot.server.reset();
            stopServers();
            throw std::runtime_error(std::string("gateway simulator: cannot bind the ") +
                                     hostName(host) + " port" +
                                     (asked ? " " + std::to_string(asked) : std::string()));
        }
        wanted[indexOf(host)] = port;
        server.widenListenQueue();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        slot.thread = std::thread([&server, finished] {
            // A client that hangs up while a reply is written must not end the whole process.
            // The HTTP library ignores SIGPIPE itself; blocking it here (and in the server's
            // poller and workers, TLSServer.h) keeps that so whatever the library does.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            server.listen_after_bind();
            finished->store(true);
        });
        // stop() only takes effect on a server that has entered its accept loop.
        while (!server.is_running() && !finished->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    ports = wanted;
    everStarted = true;
}

void Simulator::Impl::stopServers() {
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        stopping = true;
    }
    waitSignal.notify_all();
    // Each server's end closes its connections, the idle kept ones at once.
    for (Running& slot : servers) {
        if (slot.server) slot.server->stop();
    }
    for (Running& slot : servers) {
        if (slot.thread.joinable()) slot.thread.join();
        slot.server.reset();
    }
}

Simulator::Simulator(SimulatorConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() {
    stop();
}

void Simulator::start() {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (impl_->running) return;
    impl_->startServers();
    impl_->running = true;
}

void Simulator::stop() {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (!impl_->running) return;
    impl_->stopServers();
    impl_->running = false;
}

bool Simulator::isRunning() const {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    return impl_->running;
}

int Simulator::port(Host host) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->everStarted) throw std::logic_error("gateway simulator: no address before start()");
    return impl_->ports[indexOf(host)];
}

std::string Simulator::baseURL(Host host) const {
    return "https://127.0.0.1:" + std::to_string(port(host));
}

std::string Simulator::resultPageURL() const {
    return baseURL(Host::LivePayment) + "/gw/apps/result.php";
}

std::string Simulator::caCertificatePEM() const {
    return impl_->authority.caCertificatePEM();
}

std::string Simulator::caCertificatePath() const {
    return impl_->caPath;
}

void Simulator::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scripts[path] = std::move(reply);
}

std::uint64_t Simulator::streamedBodyBytes() const {
    return impl_->streamed.load();
}

void Simulator::clockMoved() {
    impl_->waitSignal.notify_all();  // the delays whose time has come
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    for (const auto& slot : impl_->servers) {
        if (slot.server) slot.server->closeIdleNow();
    }
}

int Simulator::openConnections() const {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    int open = 0;
    for (const auto& slot : impl_->servers) {
        if (slot.server) open += slot.server->openConnections();
    }
    return open;
}

void Simulator::clearScripts() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->scripts.clear();
    }
    {
        std::lock_guard<std::mutex> lock(impl_->waitMutex);
        ++impl_->scriptEpoch;
    }
    impl_->waitSignal.notify_all();
}

bool Simulator::holds(int clientPort) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->holdingLocked(clientPort);
}

std::size_t Simulator::heldCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(
        impl_->holds.begin(), impl_->holds.end(),
        [&](const auto& entry) { return entry.second.on(impl_->scriptEpoch.load()); }));
}

std::vector<RecordedRequest> Simulator::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records;
}

std::vector<RecordedRequest> Simulator::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : impl_->records) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void Simulator::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->records.clear();
}

SimulatorConfig Simulator::config() const {
    return impl_->model.config();
}

void Simulator::setConfig(SimulatorConfig config) {
    auto logger = config.requestLogger;
    impl_->model.setConfig(std::move(config));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->logger = std::move(logger);
}

void Simulator::configure(const std::function<void(SimulatorConfig&)>& edit) {
    impl_->model.configure(edit);
    auto logger = impl_->model.config().requestLogger;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->logger = std::move(logger);
}

std::vector<std::string> Simulator::sessionKeys() const {
    return impl_->model.sessionKeys();
}

std::optional<std::string> Simulator::lastSessionKey() const {
    auto keys = impl_->model.sessionKeys();
    if (keys.empty()) return std::nullopt;
    return keys.back();
}

std::optional<std::string> Simulator::loginSession(const std::string& sessionKey) const {
    return impl_->model.loginSession(sessionKey);
}

void Simulator::setTransactionStatus(const std::string& sessionKey, const std::string& status) {
    impl_->model.setTransactionStatus(sessionKey, status);
}

int Simulator::paymentsTaken(const std::string& sessionKey) const {
    return impl_->model.paymentsTaken(sessionKey);
}

std::optional<std::string> Simulator::transactionStatus(const std::string& sessionKey) const {
    return impl_->model.transactionStatus(sessionKey);
}

DeviceCredentials Simulator::registerDevice(const std::string& deviceId) {
    return impl_->model.registerDevice(deviceId);
}

std::string Simulator::openCustomerSession(const std::string& regId, const std::string& mobile) {
    return impl_->model.openCustomerSession(regId, mobile);
}

bool Simulator::endCustomerSession(const std::string& customerSession) {
    return impl_->model.endCustomerSession(customerSession);
}

std::optional<std::string> Simulator::lastOneTimePassword(const std::string& mobile) const {
    return impl_->model.lastOneTimePassword(mobile);
}

std::vector<SavedCard> Simulator::savedCards(const std::string& mobile) const {
    return impl_->model.savedCards(mobile);
}

}  // namespace gateway_sim
