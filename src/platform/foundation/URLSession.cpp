#include "platform/foundation/URLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

URLError makeError(URLError::Code code) {
    switch (code) {
        case URLError::Code::timedOut:
            return {code, "The request timed out."};
        case URLError::Code::cannotConnectToHost:
            return {code, "Could not connect to the server."};
        case URLError::Code::cannotFindHost:
            return {code, "A server with the specified hostname could not be found."};
        case URLError::Code::secureConnectionFailed:
            return {
                code,
                "An SSL error has occurred and a secure connection to the server cannot be made."};
        case URLError::Code::unsupportedURL:
            return {code, "unsupported URL"};
        case URLError::Code::networkConnectionLost:
            return {code, "The network connection was lost."};
        case URLError::Code::cancelled:
            return {code, "cancelled"};
        case URLError::Code::unknown:
            break;
    }
    return {URLError::Code::unknown, "An unknown error occurred."};
}

// What a failed transfer means to the caller. Described in fixed words: curl's own messages may
// name the host or the address.
URLError errorFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return makeError(URLError::Code::timedOut);
        case CURLE_COULDNT_CONNECT:
            return makeError(URLError::Code::cannotConnectToHost);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return makeError(URLError::Code::cannotFindHost);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return makeError(URLError::Code::secureConnectionFailed);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return makeError(URLError::Code::unsupportedURL);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return makeError(URLError::Code::networkConnectionLost);
        default: {
            URLError error = makeError(URLError::Code::unknown);
            error.localizedDescription =
                "An unknown error occurred (" + std::to_string(static_cast<int>(code)) + ").";
            return error;
        }
    }
}

// A trust bundle written for curl: the system's roots followed by the extra anchors. Held by the
// settings and by every load that uses it; the file goes with the last of them.
struct TrustFile {
    std::string path;
    ~TrustFile() { ::unlink(path.c_str()); }
};

// Process-wide settings, read at the start of each load. With no extra anchor neither bundle is
// set and curl uses the system's own.
struct Settings {
    std::mutex mutex;
    // Preferred: a file, whose parsed store curl caches for the session, keyed by its path.
    std::shared_ptr<const TrustFile> caFile;
    // Else the same text in memory, which curl parses again for every connection.
    std::shared_ptr<const std::string> caBundle;
    std::optional<double> timeoutOverride;
};

Settings& settings() {
    static Settings* s = new Settings;  // never destroyed: loads may read it during exit
    return *s;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The certificates of a PEM text, written out again; whatever else the text holds is dropped.
std::string certificatesIn(const std::string& pem) {
    std::string out;
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in) return out;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        BIO* mem = BIO_new(BIO_s_mem());
        if (mem && PEM_write_bio_X509(mem, cert) == 1) {
            char* data = nullptr;
            const long length = BIO_get_mem_data(mem, &data);
            if (length > 0) out.append(data, static_cast<std::size_t>(length));
        }
        BIO_free(mem);
        X509_free(cert);
    }
    BIO_free(in);
    return out;
}

std::string systemBundlePath() {
    // The bundle libcurl itself would use; OpenSSL's default otherwise.
    std::string path;
    if (CURL* probe = curl_easy_init()) {
        char* cainfo = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &cainfo) == CURLE_OK && cainfo) path = cainfo;
        curl_easy_cleanup(probe);
    }
    if (path.empty()) path = X509_get_default_cert_file();
    return path;
}

// A private directory (0700) for the trust files of this process, removed at exit when empty.
// Files are named by their content, so setting the same anchors again gives the same path, and
// curl keeps using the store it parsed for it.
struct TrustDirectory {
    std::string path;
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const TrustFile>> live;

    TrustDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-trust-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TrustDirectory() {
        Settings& s = settings();
        {
            std::lock_guard lock(s.mutex);
            s.caFile.reset();
        }
        if (!path.empty()) ::rmdir(path.c_str());
    }
};

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::shared_ptr<const TrustFile> writeTrustFile(const std::string& bundle) {
    static TrustDirectory directory;
    const std::string digest = sha256Hex(bundle);
    if (directory.path.empty() || digest.empty()) return nullptr;
    const std::string path = directory.path + "/anchors-" + digest + ".pem";
    std::lock_guard lock(directory.mutex);
    if (auto existing = directory.live[path].lock()) return existing;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto file = std::make_shared<TrustFile>();
    file->path = path;  // from here on, the file goes with `file`
    std::size_t written = 0;
    while (written < bundle.size()) {
        const ssize_t n = ::write(fd, bundle.data() + written, bundle.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != bundle.size()) return nullptr;
    directory.live[path] = file;
    return file;
}

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace url_session_detail {

std::atomic<std::size_t>& openTasks() {
    static std::atomic<std::size_t> count{0};
    return count;
}

// Counts a started task as open from `resume()` until its completion has returned (or was
// dropped), so a caller that waits for the network sees the completion's own follow-up work.
struct OpenTaskMark {
    OpenTaskMark() { ++openTasks(); }
    ~OpenTaskMark() { --openTasks(); }
    OpenTaskMark(const OpenTaskMark&) = delete;
    OpenTaskMark& operator=(const OpenTaskMark&) = delete;
};

struct TaskState {
    std::weak_ptr<SessionCore> session;
    URLRequest request;
    URLSession::Completion completion;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::shared_ptr<OpenTaskMark> open;  // set by resume(), handed to the completion

    TaskState(std::weak_ptr<SessionCore> s, URLRequest r, URLSession::Completion c)
        : session(std::move(s)), request(std::move(r)), completion(std::move(c)) {}
};

// One load in flight, owned by the I/O thread.
struct Transfer {
    std::shared_ptr<TaskState> task;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    std::shared_ptr<const TrustFile> caFile;
    std::shared_ptr<const std::string> caBundle;
    Data received;
    HTTPURLResponse response;
    double timeout = 60;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t uploaded = 0;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    ~SessionCore() {
        if (multi_) curl_multi_cleanup(multi_);
    }

    void start(const std::shared_ptr<TaskState>& task);
    void cancel(const std::shared_ptr<TaskState>& task);
    // Hands the result to the completion thread, once per task.
    void deliver(const std::shared_ptr<TaskState>& task, std::optional<Data> data,
                 std::optional<HTTPURLResponse> response, std::optional<URLError> error);
    void shutdown();

private:
    bool ensureThreadsLocked();
    void ioLoop();
    void completionLoop();
    std::unique_ptr<Transfer> makeTransfer(const std::shared_ptr<TaskState>& task);
    void finish(std::unique_ptr<Transfer> transfer, CURLcode result);

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);

    // Guards everything below up to the completion queue.
    std::mutex mutex_;
    bool threadsStarted_ = false;
    bool stopping_ = false;
    CURLM* multi_ = nullptr;
    std::vector<std::shared_ptr<TaskState>> incoming_;
    std::vector<std::shared_ptr<TaskState>> cancelled_;
    std::thread io_;

    std::mutex completionMutex_;
    std::condition_variable completionReady_;
    std::condition_variable completionExit_;
    std::deque<std::function<void()>> completions_;
    bool completionStopping_ = false;
    bool completionExited_ = false;
    std::thread completer_;
};

bool SessionCore::ensureThreadsLocked() {
    if (stopping_) return false;
    if (threadsStarted_) return true;
    ensureCurlInitialised();
    multi_ = curl_multi_init();
    if (!multi_) return false;
    threadsStarted_ = true;
    // The threads keep the core alive while they run, so a late completion never outlives it.
    auto self = shared_from_this();
    io_ = std::thread([self] { self->ioLoop(); });
    completer_ = std::thread([self] { self->completionLoop(); });
    return true;
}

void SessionCore::start(const std::shared_ptr<TaskState>& task) {
    const URL& url = task->request.url;
    const std::string scheme = lowercased(url.scheme());
    const bool loadable = (scheme == "http" || scheme == "https") && !url.host().empty();
    {
        std::lock_guard lock(mutex_);
        if (!ensureThreadsLocked()) return;
        if (loadable) {
            incoming_.push_back(task);
            curl_multi_wakeup(multi_);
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
    std::shared_ptr<OpenTaskMark> open = std::move(task->open);
    {
        std::lock_guard lock(mutex_);
        if (!ensureThreadsLocked()) return;
    }
    std::lock_guard lock(completionMutex_);
    if (completionStopping_) return;
    completions_.push_back([task, open = std::move(open), data = std::move(data),
                            response = std::move(response), error = std::move(error)]() mutable {
        // Run once, then let go of what the completion holds (it may hold the task itself).
        URLSession::Completion completion = std::move(task->completion);
        task->completion = nullptr;
        if (completion) completion(std::move(data), std::move(response), std::move(error));
        completion = nullptr;
        open.reset();  // the task stays open until what its completion posted is queued
    });
    completionReady_.notify_one();
}

void SessionCore::completionLoop() {
    std::unique_lock lock(completionMutex_);
    while (true) {
        completionReady_.wait(lock,
                              [this] { return completionStopping_ || !completions_.empty(); });
        if (completionStopping_) break;
        std::function<void()> next = std::move(completions_.front());
        completions_.pop_front();
        lock.unlock();
        next();
        next = nullptr;
        lock.lock();
    }
    // Whatever is left is dropped outside the lock: a captured object's destructor may start or
    // cancel a load.
    std::deque<std::function<void()>> left;
    left.swap(completions_);
    completionExited_ = true;
    completionExit_.notify_all();
    lock.unlock();
    left.clear();
}

void SessionCore::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        if (!threadsStarted_) return;
        curl_multi_wakeup(multi_);
    }
    if (io_.get_id() == std::this_thread::get_id()) {
        io_.detach();
    } else {
        io_.join();
    }
    std::deque<std::function<void()>> dropped;
    bool exited = false;
    {
        std::unique_lock lock(completionMutex_);
        completionStopping_ = true;
        dropped.swap(completions_);
        completionReady_.notify_all();
        // A completion that is running is let finish; one that blocks (say, waiting for a main
        // thread that has stopped pumping) must not hang the process's exit.
        if (completer_.get_id() != std::this_thread::get_id()) {
            exited = completionExit_.wait_for(lock, std::chrono::seconds(5),
                                              [this] { return completionExited_; });
        }
    }
    dropped.clear();
    if (exited) {
        completer_.join();
    } else {
        completer_.detach();
    }
}

std::unique_ptr<Transfer> SessionCore::makeTransfer(const std::shared_ptr<TaskState>& task) {
    auto t = std::make_unique<Transfer>();
    t->task = task;
    const URLRequest& request = task->request;
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        t->caFile = s.caFile;
        t->caBundle = s.caBundle;
        t->timeout = s.timeoutOverride.value_or(request.timeoutInterval);
    }
    if (!(t->timeout > 0) || !std::isfinite(t->timeout)) t->timeout = 60;

    CURL* e = t->easy = curl_easy_init();
    if (!e) return nullptr;
    const bool secure = lowercased(request.url.scheme()) == "https";
    curl_easy_setopt(e, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Follow redirects as the platform does, but never from https down to http.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (t->caFile) {
        // The bundle holds the system's roots, so the directory of roots is not needed beside it;
        // without it curl may keep the parsed store between connections.
        curl_easy_setopt(e, CURLOPT_CAINFO, t->caFile->path.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    } else if (t->caBundle) {
        curl_blob blob{const_cast<char*>(t->caBundle->data()), t->caBundle->size(),
                       CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(t->timeout * 1000)));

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

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &SessionCore::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &SessionCore::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &SessionCore::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    t->lastActivity = Clock::now();
    return t;
}

std::size_t SessionCore::onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->received.append(data, size * count);
    t->lastActivity = Clock::now();
    return size * count;
}

std::size_t SessionCore::onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->lastActivity = Clock::now();
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim reply or a redirect): only the last one counts.
        t->response.headers.clear();
        t->received.clear();
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return length;
    std::string name = line.substr(0, colon);
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    std::string value = start == std::string::npos ? std::string() : line.substr(start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    auto [it, inserted] = t->response.headers.emplace(name, value);
    if (!inserted) it->second += ", " + value;
    return length;
}

int SessionCore::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->lastActivity = Clock::now();
    }
    return 0;
}

void SessionCore::finish(std::unique_ptr<Transfer> t, CURLcode result) {
    curl_multi_remove_handle(multi_, t->easy);
    if (result != CURLE_OK) {
        deliver(t->task, std::nullopt, std::nullopt, errorFor(result));
        return;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    t->response.statusCode = static_cast<int>(status);
    t->response.url = effective ? effective : t->task->request.url.absoluteString();
    deliver(t->task, std::move(t->received), std::move(t->response), std::nullopt);
}

void SessionCore::ioLoop() {
    // A peer that hangs up while TLS data is written must not end the process with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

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
            std::unique_ptr<Transfer> t = makeTransfer(task);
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
            finish(std::move(t), message->data.result);
        }

        // Loads that made no progress for their time-out fail; the next deadline bounds the wait.
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        for (auto it = transfers.begin(); it != transfers.end();) {
            Transfer& t = *it->second;
            const auto deadline = t.lastActivity + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(t.timeout));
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
}

}  // namespace url_session_detail

using url_session_detail::SessionCore;
using url_session_detail::TaskState;

void URLSessionDataTask::resume() {
    if (state_->started.exchange(true) || state_->finished.load()) return;
    auto session = state_->session.lock();
    if (!session) return;
    state_->open = std::make_shared<url_session_detail::OpenTaskMark>();
    session->start(state_);
}

void URLSessionDataTask::cancel() {
    if (auto session = state_->session.lock()) session->cancel(state_);
}

std::size_t URLSession::openTaskCount() {
    return url_session_detail::openTasks().load();
}

URLSession& URLSession::shared() {
    static URLSession session;
    return session;
}

URLSession::URLSession() : core_(std::make_shared<SessionCore>()) {}

URLSession::~URLSession() {
    core_->shutdown();
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         Completion completion) {
    auto state = std::make_shared<TaskState>(core_, std::move(request), std::move(completion));
    return std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(std::move(state)));
}

void URLSession::setExtraTrustAnchorFiles(std::vector<std::string> pemPaths) {
    std::string extra;
    for (const std::string& path : pemPaths) extra += certificatesIn(readFile(path));
    std::shared_ptr<const TrustFile> file;
    std::shared_ptr<const std::string> bundle;
    if (!extra.empty()) {
        // curl takes one bundle in place of the system's; it carries the system's roots too, so
        // they stay trusted.
        std::string all = readFile(systemBundlePath());
        if (!all.empty() && all.back() != '\n') all += '\n';
        all += extra;
        file = writeTrustFile(all);
        if (!file) bundle = std::make_shared<const std::string>(std::move(all));
    }
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.caFile = std::move(file);
    s.caBundle = std::move(bundle);
}

void URLSession::setTimeoutOverrideForTesting(std::optional<double> seconds) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.timeoutOverride = seconds;
}

}  // namespace platform
