#pragma once

// The local stand-in for the payment gateway's three HTTPS services (session, customer and
// transaction query), served over real TLS on 127.0.0.1 with a throw-away certificate authority,
// or one kept in a state folder across restarts (SimulatorConfig::stateDirectory).
//
//   gateway_sim::Simulator sim;           // makes the CA and the server certificate in memory
//   sim.start();                          // three hosts, each on its own loopback port
//   sim.baseURL(gateway_sim::Host::Sandbox)   -> "https://127.0.0.1:PORT"
//   sim.caCertificatePath()               // PEM file to trust; removed with the simulator
//   sim.script("/gwprocess/v4/sdk.php", {.status = 500, .body = "{}"});   // a scripted fault
//   sim.requests()                        // everything it received, decoded
//
// Hosts and what each serves (other paths: 404):
//   Sandbox       "/gwprocess/v4/", "/securepay/api.php/", "/validator/api/"
//   LivePayment   "/gwprocess/v4/", "/validator/api/", and the gateway's pages under "/gw/":
//                 the result page "/gw/apps/result.php", the payment page "/gw/apps/checkout.php"
//                 (a "pay" and a "cancel" link, each recording its outcome for the transaction
//                 query and redirecting to the session's address for that outcome; the query
//                 answers "UNATTEMPTED" for a session that neither link has ended; a paid
//                 session's page takes no second payment and leads to its success address),
//                 information pages and logo images
//   LiveCustomer  "/securepay/api.php/"
//
// Requests are key and value pairs, percent-encoded and joined by "&": in the body of a POST
// (read whatever the Content-Type, the client sends none) or in the query of the one GET, the
// transaction query. "+" is taken literally. Replies are JSON with HTTP status 200, failures
// included: each carries its own "status".
//
// Card numbers, CVVs, passwords and one-time passwords stay in this process's memory; the
// simulator logs nothing (see SimulatorConfig::requestLogger for what a program may print).
// Thread-safe: the servers answer on their own threads while a test reads and configures.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway-sim/SimulatorConfig.h"

namespace gateway_sim {

enum class Host { Sandbox, LivePayment, LiveCustomer };

// "sandbox", "live-payment", "live-customer".
const char* hostName(Host host);

struct RecordedRequest;

// A reply that replaces the real behaviour of one path (on every host) until clearScripts().
struct ScriptedReply {
    int status = 200;
    std::string body{};  // sent as it stands: empty or malformed JSON are faults like any other
    double delaySeconds = 0;  // wait before answering (or dropping); cut short by stop()
    // The delay counts on the test's clock (SimulatorConfig::clock) rather than the wall: the
    // request is held (`holds`) until that clock has passed it.
    bool delayOnTestsClock = false;
    // Wait before answering until clearScripts() (or stop()), then answer as scripted: a test lets
    // a burst of requests in, each on a connection of its own, before any of them is answered.
    bool heldUntilCleared = false;
    bool dropConnection = false;  // close the connection without any reply
    // The request is handled as usual at once (a payment on the gateway's page is taken), then
    // its usual reply waits as `heldUntilCleared` and `delaySeconds` say: a gateway that stalls
    // after doing what it was asked. The rest of the script is not used.
    bool stallAfterHandling = false;
    // The request waits as `heldUntilCleared` and `delaySeconds` say, then is handled as usual
    // (a payment on the gateway's page is taken only then) and gets its usual reply: a gateway
    // that stalls before it acts, so that requests that came later are answered first. The client
    // may have gone meanwhile: what it asked is done all the same. The rest of the script is not
    // used.
    bool stallBeforeHandling = false;
    // With `stallBeforeHandling`: once the request has been handled, its answer leaves this many
    // seconds of the wall later (cut short by stop()), as from a busy machine: the gateway's
    // record shows what it did before its client has the answer.
    double answerLateSeconds = 0;
    // Only on a kept connection (one that served an earlier request): read the request, then close
    // the connection without a single byte of reply, as a server whose idle connection died just
    // as the request came. A request on a new connection gets the real reply (the rest of this
    // script is not used). What a client then does shows in requests(): each copy of the request
    // that reached the server is there.
    bool dropOnKeptConnection = false;
    std::string contentType = "application/json";
    // When set, the body is made from the request as received (replaces `body`): a gateway that
    // echoes what it was sent, in whatever words or encoding the test writes it. Called on the
    // server's thread; it must not call the simulator.
    std::function<std::string(const RecordedRequest&)> bodyFromRequest{};
    // When set, only the requests this accepts are scripted; the others of the path get their
    // real reply (a page's "Pay" stalls while its first document comes at once). Called on the
    // server's thread; it must not call the simulator.
    std::function<bool(const RecordedRequest&)> appliesTo{};
    // Extra header fields of the reply (e.g. a "Location" with status 307).
    std::map<std::string, std::string> headers{};
    // Hostile replies, streamed so that the simulator itself never holds them whole:
    // a body of this many bytes ("x"), its length declared (replaces `body`) ...
    std::uint64_t hugeBodyBytes = 0;
    // ... a body that never ends (chunked, until the client leaves or stop()) ...
    bool endless = false;
    // ... or `body` (endlessly with `endless`) one byte at a time, this many seconds apart.
    double dripIntervalSeconds = 0;
};

struct RecordedRequest {
    Host host{};
    std::string method{};
    std::string path{};      // as sent, without the query
    std::string rawQuery{};  // as sent, without "?"
    std::string rawBody{};
    // The decoded pairs of the query, then those of the body, in the order sent.
    std::vector<std::pair<std::string, std::string>> pairs{};
    // The request's header fields as sent (names in the client's own letter case).
    std::map<std::string, std::string> headers{};
    // The client's port: the requests of one kept connection share it.
    int clientPort = -1;

    // The value of the last pair with this key.
    std::optional<std::string> value(const std::string& key) const;
    // The keys of the pairs, in order.
    std::vector<std::string> keys() const;
    // Header look-up ignoring letter case, as HTTP does.
    std::optional<std::string> header(const std::string& name) const;
};

// A device registration that the customer service issued ("get_token").
struct DeviceCredentials {
    std::string regId{};
    std::string encKey{};
};

class Simulator {
public:
    explicit Simulator(SimulatorConfig config = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the three ports (the configured ones, 0 meaning any free port; after a first start the
    // same ones again) and serves until stop().
    // Throws std::runtime_error when a port cannot be bound.
    void start();
    // Stops serving and waits for requests in progress; scripted delays are cut short.
    void stop();
    bool isRunning() const;

    // "https://127.0.0.1:PORT", no trailing slash. Throws std::logic_error before the first
    // start().
    std::string baseURL(Host host) const;
    int port(Host host) const;
    // The live payment host's "/gw/apps/result.php".
    std::string resultPageURL() const;

    std::string caCertificatePEM() const;
    // A PEM file in a private temporary folder, removed by ~Simulator; with a state folder, its
    // `ca.pem`, kept.
    std::string caCertificatePath() const;

    // Scripted replies, by full path (e.g. "/gwprocess/v4/sdk.php"), for every host and method.
    void script(const std::string& path, ScriptedReply reply);
    // Removes every script, and ends the streamed replies (huge, endless or dripped) still going.
    void clearScripts();

    // Bytes of streamed (huge, endless or dripped) bodies written to clients so far.
    std::uint64_t streamedBodyBytes() const;

    // With a test's clock (SimulatorConfig::clock): that clock has moved. The kept connections
    // whose idle time has passed on it are closed before this returns, on every host, and the
    // delays whose time has come answer.
    void clockMoved();

    // Connections open now, on every host: being answered, or kept and waiting for a next request
    // (each is closed after the idle time-out, and its client sees the end as it is closed).
    int openConnections() const;

    // Whether a request from this client port is held now (`heldUntilCleared`, not yet cleared;
    // or a delay on the test's clock, `delayOnTestsClock`, whose time has not come), and how
    // many are: a test tells the loads the gateway keeps on purpose from those still on their
    // way, and waits for these alone.
    bool holds(int clientPort) const;
    std::size_t heldCount() const;

    // Everything received, in arrival order (scripted or not, known path or not).
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    void clearRequests();

    // Configuration; a change applies to the requests that follow it. The customers' saved cards
    // live in it, so config() shows the cards that payments saved and deletions removed.
    SimulatorConfig config() const;
    void setConfig(SimulatorConfig config);
    // Edits the configuration in place, e.g. configure([](auto& c) { c.emiStatus = 0; }).
    // The edit runs under the simulator's lock and must not call the simulator.
    void configure(const std::function<void(SimulatorConfig&)>& edit);

    // Checkout sessions.
    std::vector<std::string> sessionKeys() const;  // in the order opened
    std::optional<std::string> lastSessionKey() const;
    // The "loginTransSession" of a session (sent back as "session_id" and "session_key").
    std::optional<std::string> loginSession(const std::string& sessionKey) const;
    // The status the transaction query reports for this session (and where its payment pages
    // lead), e.g. "VALID", "FAILED", "CANCELLED", as if it had been paid with that outcome.
    // Overrides SimulatorConfig::finalStatus for this session.
    // Throws std::invalid_argument for a key the simulator never issued.
    void setTransactionStatus(const std::string& sessionKey, const std::string& status);
    // The payments the session's pages took with a paid outcome ("VALID" or "VALIDATED"): at
    // most 1, since a paid session refuses another (its page, and a card payment's page, then
    // lead straight to the session's success address without charging). 0 for an unknown key.
    int paymentsTaken(const std::string& sessionKey) const;
    // What the transaction query would answer for the session now ("UNATTEMPTED" until a link of
    // its page ended it); none for a session it does not know.
    std::optional<std::string> transactionStatus(const std::string& sessionKey) const;

    // Devices and customers.
    DeviceCredentials registerDevice(const std::string& deviceId = "test-device");
    // A customer session for this registration and mobile, as a one-time-password login gives;
    // the customer is created when the mobile is new. Throws std::invalid_argument for an
    // unknown registration.
    std::string openCustomerSession(const std::string& regId, const std::string& mobile);
    // Ends a customer session as the gateway's own logoff would (or as a gateway that lost it):
    // later requests carrying it are refused "Session expired, please login again". False when
    // the session was not open.
    bool endCustomerSession(const std::string& customerSession);
    // The code of the last "send_checkout_otp" or "resend_checkout_otp" for this mobile, until
    // it is used.
    std::optional<std::string> lastOneTimePassword(const std::string& mobile) const;
    // The customer's saved cards now (cards saved by payments and deletions included).
    std::vector<SavedCard> savedCards(const std::string& mobile) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_{};
};

}  // namespace gateway_sim
