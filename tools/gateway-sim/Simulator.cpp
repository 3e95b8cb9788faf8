/*
 * Carries the simulator's public calls to one Impl, which holds the certificate authority, the
 * model and the servers. Starting, stopping and walking the server slots happen under `lifecycle`;
 * ports, scripts, holds, recorded requests and the logger are reached under `mutex`; waiting
 * replies are woken through `waitSignal`. Configuration, sessions and customers are answered by
 * the model. An address can be asked for only after start(), while the certificate is there from
 * construction on.
 */
#include "gateway-sim/Simulator.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "gateway-sim/SimulatorImpl.h"

namespace gateway_sim {

using detail::indexOf;

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts keep bytes above 127 from reaching std::tolower as negative values, which is undefined.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A private directory for the authority's PEM file, so that parallel simulators never share one.
std::string makePrivateTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-gwsim-XXXXXX";
    // mkdtemp replaces the six X's inside `pattern` itself, so the string returned below is the
    // real path: with TMPDIR "/var/tmp" it is "/var/tmp/kestrova-gwsim-" and six characters. The
    // folder is open to its owner only.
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
    // Searched from the back so that the last duplicate wins: "a=1" in the query and "a=2" in the
    // body give "2". A key sent without text gives an empty string, not nullopt.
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

// The map orders names by their exact letters, so its own find() would miss another letter case;
// hence the walk over all fields.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// Each step needs the one before: the authority reads `stateDirectory` before the config is moved
// away, `tempDir` asks the authority for a kept certificate, and `caPath` follows from both.
// Members are initialised in the order Impl declares them, so those declarations must keep this
// order.
Simulator::Impl::Impl(SimulatorConfig config)
    : authority(config.stateDirectory),
      model(std::move(config)),
      tempDir(authority.keptCertificatePath().empty() ? makePrivateTempDir() : ""),
      caPath(tempDir.empty() ? authority.keptCertificatePath() : tempDir + "/ca.pem") {
    if (!tempDir.empty()) {
        std::ofstream out(caPath, std::ios::binary | std::ios::trunc);
        out << authority.caCertificatePEM();
        // Flushed by hand because the stream's destructor would swallow a failed write, leaving
        // clients with a truncated certificate file.
        if (!out.flush()) throw std::runtime_error("gateway simulator: cannot write the CA file");
    }
    logger = model.config().requestLogger;
}

Simulator::Impl::~Impl() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor. With a kept certificate `tempDir` is empty, and the state folder is left alone.
    std::error_code ignored;
    if (!tempDir.empty()) std::filesystem::remove_all(tempDir, ignored);
}

Simulator::Simulator(SimulatorConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() {
    stop();
}

void Simulator::start() {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (impl_->running) return;
    impl_->startServers();
    // Set only once startServers() has returned: if it throws, `running` stays false and start()
    // can be tried again.
    impl_->running = true;
}

void Simulator::stop() {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (!impl_->running) return;
    // `lifecycle` stays locked until the servers have stopped, so isRunning(), openConnections()
    // and clockMoved() on other threads wait for that.
    impl_->stopServers();
    impl_->running = false;
}

bool Simulator::isRunning() const {
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    return impl_->running;
}

int Simulator::port(Host host) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Tests `everStarted` rather than `running`, so the address can still be read after stop(); a
    // later start() uses the same ports.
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
    // Replaces an earlier script of the same path; scripts do not queue up.
    impl_->scripts[path] = std::move(reply);
}

std::uint64_t Simulator::streamedBodyBytes() const {
    return impl_->streamed.load();
}

void Simulator::clockMoved() {
    impl_->waitSignal.notify_all();  // the delays whose time has come
    // Held during the walk so that start() and stop() cannot change the servers under it.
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
        // The two locks are taken one after the other, never together. The scripts go first, so
        // that a request arriving once the waiters are released finds none of them.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->scripts.clear();
    }
    {
        std::lock_guard<std::mutex> lock(impl_->waitMutex);
        // Raised under `waitMutex` so that a waiter testing the epoch with that mutex held cannot
        // miss the change between its test and its sleep.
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
    // Copied out before the config is moved into the model, which would leave nothing to read.
    auto logger = config.requestLogger;
    impl_->model.setConfig(std::move(config));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->logger = std::move(logger);
}

void Simulator::configure(const std::function<void(SimulatorConfig&)>& edit) {
    impl_->model.configure(edit);
    // Read back after the edit, which may have replaced the logger. `mutex` is not held while the
    // edit runs.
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

// Like the customer calls below, this takes no lock of Impl and goes straight to the model, which
// exists from construction on.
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
