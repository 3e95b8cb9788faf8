// How the simulator serves a request: what it records, the scripted replies, delays and holds,
// the gateway's model behind them, and the three servers' start and stop.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "gateway-sim/Connections.h"
#include "gateway-sim/FormCodec.h"
#include "gateway-sim/SimulatorImpl.h"

namespace gateway_sim {

using detail::indexOf;
using detail::kHosts;

namespace {

// Headers that the HTTP server adds to a request itself; no client sent them.
bool isServerPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

}  // namespace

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
        const detail::ServiceReply reply = modelReply();
        if (scripted->answerLateSeconds > 0) waitUnlessStopping(scripted->answerLateSeconds);
        send(reply);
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
        server.set_keep_alive_timeout(
            static_cast<time_t>(std::max<std::int64_t>(1, (idleTimeout.count() + 999) / 1000)));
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

}  // namespace gateway_sim
