// One load's curl transfer: how the request is put to curl, and the callbacks that gather its
// reply, keep its time-outs and decide each time a request is about to go out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "kestrova/platform/foundation/ClockSeconds.h"
#include "kestrova/platform/foundation/TrustAnchors.h"
#include "kestrova/platform/foundation/URLSessionDetail.h"

namespace kestrova::platform::url_session_detail {

namespace {

bool positiveSeconds(std::optional<double> seconds) {
    return seconds && *seconds > 0 && std::isfinite(*seconds);
}

// curl's set-up of a new TLS context for the transfer's connection, made while it connects: the
// system's roots beside the anchors, and a watch on the handshake's alerts.
CURLcode prepareTLSContext(CURL*, void* context, void* transfer) noexcept {
    try {
        const auto* t = static_cast<const Transfer*>(transfer);
        auto* tls = static_cast<SSL_CTX*>(context);
        if (t->anchors) t->anchors->useIn(tls);
        (void)watchHandshake(tls, t->handshake);  // unwatched, a failure goes unnamed
        return CURLE_OK;
    } catch (...) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
}

// libcurl's callbacks run inside its C frames, which nothing may unwind through: whatever a
// callback's work throws (an allocation that fails) ends its transfer in the failure path.
template <class Result, class Work>
Result guarded(Transfer* t, Result failed, Work work) noexcept {
    try {
        return work();
    } catch (...) {
        t->callbackFailed = true;
        return failed;
    }
}

// The idle time a reply's `Keep-Alive: timeout=N` announces, in seconds; none when the reply
// announces none. The field is a list of parameters (`timeout=5, max=100`), names without case.
std::optional<double> announcedKeepAlive(const std::map<std::string, std::string>& headers) {
    for (const auto& [name, value] : headers) {
        if (lowercased(name) != "keep-alive") continue;
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            std::string item = value.substr(start, end - start);
            start = end + 1;
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos) continue;
            std::string key = item.substr(0, equals), number = item.substr(equals + 1);
            const auto trim = [](std::string& text) {
                const std::size_t first = text.find_first_not_of(" \t");
                const std::size_t last = text.find_last_not_of(" \t");
                text = first == std::string::npos ? std::string()
                                                  : text.substr(first, last - first + 1);
            };
            trim(key);
            trim(number);
            if (number.size() >= 2 && number.front() == '"' && number.back() == '"')
                number = number.substr(1, number.size() - 2);
            // Whole seconds; a day at most (a larger number says no more for our use).
            if (lowercased(key) != "timeout" || number.empty() || number.size() > 9 ||
                number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            return std::min(std::stod(number), 86400.0);
        }
    }
    return std::nullopt;
}

}  // namespace

void Transfer::noteReply() {
    if (!sockets) return;
    sockets->replied(connection, announcedKeepAlive(response.headers));
}

CURL* EasyHandles::take() {
    if (handles_.empty()) return curl_easy_init();
    CURL* easy = handles_.back();
    handles_.pop_back();
    return easy;
}

void EasyHandles::giveBack(CURL* easy) {
    // As many as a burst of images and exchanges runs at once.
    constexpr std::size_t kKept = 16;
    if (handles_.size() >= kKept) {
        curl_easy_cleanup(easy);
        return;
    }
    handles_.reserve(kKept);
    curl_easy_reset(easy);
    handles_.push_back(easy);
}

void EasyHandles::clear() {
    for (CURL* easy : handles_) curl_easy_cleanup(easy);
    handles_.clear();
}

std::unique_ptr<Transfer> Transfer::make(const std::shared_ptr<TaskState>& task,
                                         const URLSessionConfiguration& configuration,
                                         CURLSH* share, ConnectionSockets& sockets,
                                         EasyHandles& handles) {
    static std::atomic<std::uint64_t> serials{0};
    auto t = std::make_unique<Transfer>();
    t->serial = ++serials;
    t->task = task;
    const URLRequest& request = task->request;
    {
        SessionSettings& s = sessionSettings();
        std::lock_guard lock(s.mutex);
        t->timeout = s.timeoutOverride.value_or(request.timeoutInterval);
        if (!(t->timeout > 0) || !std::isfinite(t->timeout)) t->timeout = 60;
        if (const auto cap = configuration.timeoutIntervalForRequest; positiveSeconds(cap))
            t->timeout = std::min(t->timeout, *cap);
        t->maximumBodyBytes = s.maximumBodyBytes;
        double deadline = s.deadline.value_or(2 * t->timeout);
        if (const auto cap = configuration.timeoutIntervalForResource; positiveSeconds(cap))
            deadline = std::min(deadline, *cap);
        if (const auto cap = request.timeoutIntervalForResource; positiveSeconds(cap))
            deadline = std::min(deadline, *cap);
        t->deadline = clockTimeAfter(t->startedAt, deadline);
    }

    t->anchors = task->anchors;

    CURL* e = t->easy = handles.take();
    if (!e) return nullptr;
    t->handles = &handles;
    const bool secure = lowercased(request.url.scheme()) == "https";
    curl_easy_setopt(e, CURLOPT_URL, request.url.absoluteString().c_str());
    // Redirects stay within it: every request of the transfer goes to this origin.
    t->origin = originOf(request.url.absoluteString().c_str()).value_or(std::string());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed within the same origin only (the header callback stops any other
    // before curl sends anything there), and never from https down to http.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, task->followsRedirects.load() ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (share) curl_easy_setopt(e, CURLOPT_SHARE, share);
    if (t->anchors) {
        // The anchors from memory (they also keep connections and TLS sessions made under other
        // anchors apart); each new TLS context then verifies against the bundle's one store of
        // the system's roots and the anchors, built once (parsing or adding them again per
        // connection costs far more), and neither curl's file nor its directory of roots is read.
        curl_blob blob{const_cast<char*>(t->anchors->anchorsPEM().data()),
                       t->anchors->anchorsPEM().size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &prepareTLSContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
    // A declared length past the cap fails before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maximumBodyBytes));
    curl_easy_setopt(
        e, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(
            std::chrono::ceil<std::chrono::milliseconds>(clockDuration(t->timeout)).count()));

    // No header field of our own: drop the ones curl would add by itself.
    t->headers = curl_slist_append(t->headers, "Accept:");
    t->headers = curl_slist_append(t->headers, "Content-Type:");
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    const std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || request.httpBody) {
            t->body = request.httpBody.value_or(Data());
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t->body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        }
    }

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    // Every request, a re-send by curl itself included, passes here just before it goes out.
    t->sockets = &sockets;
    sockets.attach(e);
    t->resendable = method == "GET" || method == "HEAD";
    t->head = method == "HEAD";
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::beforeRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    t->lastActivity = loadNow();
    return t;
}

Transfer::~Transfer() {
    if (easy && handles) {
        handles->giveBack(easy);
    } else if (easy) {
        curl_easy_cleanup(easy);
    }
    if (headers) curl_slist_free_all(headers);
}

void Transfer::rewind() {
    task->requestOut(kNotOut);
    received.clear();
    response = HTTPURLResponse{};
    headerBytes = 0;
    currentStatus = 0;
    tooLarge = redirectRefused = unrepeatableRedirected = callbackFailed = false;
    requestSent = replyStarted = resendRefused = staleConnection = sentOnKept = multiplexed = false;
    performed = false;
    connection = 0;
    uploaded = 0;
    handshake->received = handshake->sent = -1;
    lastActivity = loadNow();
}

URLError Transfer::failure(CURLcode result) const {
    if (callbackFailed) return {URLError::Code::unknown, "The load stopped on an internal error."};
    if (tooLarge) return makeError(URLError::Code::dataLengthExceedsMaximum);
    if (unrepeatableRedirected)
        return {URLError::Code::redirectNotAllowed,
                "The server redirected a request that may be sent only once."};
    if (redirectRefused) return makeError(URLError::Code::redirectNotAllowed);
    if (resendRefused || staleConnection) return makeError(URLError::Code::networkConnectionLost);
    URLError error = errorFor(result);
    if (error.code == URLError::Code::secureConnectionFailed)
        error.detail = tlsFailureDetail(result, easy, *handshake);
    return error;
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, std::size_t{0}, [&]() -> std::size_t {
        const std::size_t length = size * count;
        if (length > t->maximumBodyBytes - std::min(t->maximumBodyBytes, t->received.size())) {
            t->tooLarge = true;
            return 0;  // stops the transfer
        }
        if (t->received.empty()) {
            // A body of announced length is held in one allocation: grown step by step, a large
            // body leaves freed steps about its own size behind in the network thread's memory.
            curl_off_t announced = -1;
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0 && static_cast<std::uint64_t>(announced) <= t->maximumBodyBytes) {
                t->received.reserve(static_cast<std::size_t>(announced));
            }
        }
        t->received.append(data, length);
        t->lastActivity = loadNow();
        return length;
    });
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count,
                               void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, std::size_t{0}, [&]() -> std::size_t {
        const std::size_t length = size * count;
        t->lastActivity = loadNow();
        t->replyStarted = true;
        // Header fields count against the same cap as the body: a server that never ends its header
        // must not grow memory either.
        t->headerBytes += length;
        if (t->headerBytes > t->maximumBodyBytes) {
            t->tooLarge = true;
            return 0;
        }
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) {
            // A response's head has ended: its connection is idle from here until the next
            // request (the body's time counts as idle, erring to the safe side).
            t->noteReply();
            return length;
        }
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after an interim reply or a redirect): only the last one counts.
            t->response.headers.clear();
            t->received.clear();
            const std::size_t space = line.find(' ');
            t->currentStatus = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            return length;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return length;
        std::string name = line.substr(0, colon);
        std::size_t start = line.find_first_not_of(" \t", colon + 1);
        std::string value = start == std::string::npos ? std::string() : line.substr(start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (t->currentStatus >= 300 && t->currentStatus < 400 && lowercased(name) == "location" &&
            t->task->followsRedirects.load()) {
            // Stop a redirect to another origin before curl follows it: the request (a POST body
            // may carry card data) goes nowhere else. A request that goes out at most once is not
            // followed within its origin either: a 307 or 308 would send its body again, a 301, 302
            // or 303 would turn it into a GET of the same address. It ends as a failure, whether
            // the server acted on it or not.
            char* current = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current);
            const auto from = current ? originOf(current) : std::nullopt;
            const auto to = current ? originOf(value.c_str(), current) : std::nullopt;
            if (!from || !to || *from != *to || !t->resendable) {
                t->redirectRefused = true;
                t->unrepeatableRedirected = from && to && *from == *to;
                return 0;
            }
        }
        auto [it, inserted] = t->response.headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
        return length;
    });
}

int Transfer::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                         curl_off_t ulnow) noexcept {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, 1, [&]() -> int {
        if (ulnow != t->uploaded) {
            t->uploaded = ulnow;
            t->lastActivity = loadNow();
        }
        return 0;
    });
}

int Transfer::beforeRequest(void* user, char* peerIP, char*, int peerPort, int localPort) noexcept {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, int{CURL_PREREQFUNC_ABORT}, [&]() -> int {
        if (t->requestSent && !t->replyStarted && !t->resendable) {
            // curl is about to send the request again after its connection died without a word of
            // reply (it does so on a kept connection). The server may have acted on it: a payment,
            // a one-time password, a deletion. It goes once; the caller hears of the lost
            // connection.
            t->resendRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        const ConnectionSockets::Use use = t->sockets->beforeRequest(
            t->easy, peerIP, peerPort, localPort, !t->resendable, t->origin, t->connection);
        if (use == ConnectionSockets::Use::stale || use == ConnectionSockets::Use::closing) {
            // Nothing has gone out on it; the connection is closed with the abort, and the
            // transfer starts again on another (a live kept one, or a new one).
            t->staleConnection = true;
            return CURL_PREREQFUNC_ABORT;
        }
        t->sentOnKept =
            use == ConnectionSockets::Use::kept || use == ConnectionSockets::Use::multiplexed;
        t->multiplexed = use == ConnectionSockets::Use::multiplexed;
        t->requestSent = true;
        t->replyStarted = false;
        t->task->requestOut(localPort);
        return CURL_PREREQFUNC_OK;
    });
}

}  // namespace kestrova::platform::url_session_detail
