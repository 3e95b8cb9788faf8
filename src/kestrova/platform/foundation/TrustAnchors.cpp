#include "kestrova/platform/foundation/TrustAnchors.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "kestrova/platform/foundation/AtomicFile.h"

namespace kestrova::platform {

struct SystemRoots {
    std::vector<X509*> certificates;
    SystemRoots() = default;
    SystemRoots(const SystemRoots&) = delete;
    SystemRoots& operator=(const SystemRoots&) = delete;
    ~SystemRoots() {
        for (X509* certificate : certificates) X509_free(certificate);
    }
};

namespace {

// A bundle of every root a system trusts is a few hundred KiB; a file past this is no bundle.
constexpr std::size_t kMaximumFileBytes = 4 * 1024 * 1024;

std::string systemError(int code) {
    return std::system_category().message(code);
}

// Why a file of this kind cannot hold certificates; empty for a regular file.
std::string kindError(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory, not a certificate file";
    if (S_ISFIFO(st.st_mode)) return "is a named pipe, not a certificate file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a certificate file";
    return "is not a regular file";
}

std::string sizeError() {
    return "is larger than " + std::to_string(kMaximumFileBytes >> 20) +
           " MiB, too large for certificates";
}

// The whole text of a regular file of at most kMaximumFileBytes, or why there is none in `reason`.
// Only regular files are opened, without waiting (a FIFO without a writer would block for ever)
// and read no further than the cap (a device may never end); nothing here throws.
std::optional<std::string> readFile(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = "cannot be read: " + systemError(errno);
        return std::nullopt;
    }
    if (reason = kindError(st); !reason.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = "cannot be read: " + systemError(errno);
        return std::nullopt;
    }
    std::string text;
    // Checked again on the open file: the path may have been replaced since.
    if (::fstat(fd, &st) != 0) {
        reason = "cannot be read: " + systemError(errno);
    } else if (reason = kindError(st); reason.empty()) {
        if (static_cast<std::uintmax_t>(st.st_size) > kMaximumFileBytes) reason = sizeError();
    }
    if (reason.empty()) {
        if (!readToEnd(fd, text, kMaximumFileBytes)) {
            reason = "cannot be read: " + systemError(errno);
        } else if (text.size() > kMaximumFileBytes) {
            reason = sizeError();
        }
    }
    ::close(fd);
    if (!reason.empty()) return std::nullopt;
    return text;
}

std::size_t countOccurrences(const std::string& text, const char* needle) {
    std::size_t count = 0;
    const std::size_t length = std::strlen(needle);
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + length))
        ++count;
    return count;
}

// The certificates of a PEM text written out again, or the reason the text is refused.
std::string certificatesIn(const std::string& pem, std::string& error) {
    std::string out;
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in) {
        error = "could not be read";
        return out;
    }
    std::size_t blocks = 0;
    while (error.empty()) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        ERR_clear_error();
        if (PEM_read_bio(in, &name, &header, &data, &length) != 1) {
            const unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
            if (reason != PEM_R_NO_START_LINE) error = "holds a malformed PEM block";
            break;
        }
        ++blocks;
        const std::string kind = name;
        if (kind != "CERTIFICATE" && kind != "X509 CERTIFICATE") {
            error = "holds a PEM block that is not a certificate (" + kind + ")";
        } else {
            const unsigned char* cursor = data;
            X509* cert = d2i_X509(nullptr, &cursor, length);
            if (!cert || cursor != data + length) {
                error = "holds a malformed certificate";
            } else {
                BIO* mem = BIO_new(BIO_s_mem());
                char* written = nullptr;
                long size = 0;
                if (mem && PEM_write_bio_X509(mem, cert) == 1 &&
                    (size = BIO_get_mem_data(mem, &written)) > 0) {
                    out.append(written, static_cast<std::size_t>(size));
                } else {
                    error = "could not be read";
                }
                BIO_free(mem);
            }
            X509_free(cert);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error();
    BIO_free(in);
    // A begin line that OpenSSL skipped (say, a block with a broken end line swallowed by the
    // next) is a malformed block too.
    if (error.empty() && countOccurrences(pem, "-----BEGIN ") != blocks)
        error = "holds a malformed PEM block";
    if (error.empty() && blocks == 0) error = "holds no certificate";
    if (!error.empty()) out.clear();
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

// The system's roots, parsed once and shared by every bundle made while one is alive.
struct RootsCache {
    std::mutex mutex;
    std::weak_ptr<const SystemRoots> roots;
};

RootsCache& rootsCache() {
    static RootsCache* cache = new RootsCache;  // never destroyed: a setting may be made at exit
    return *cache;
}

std::shared_ptr<const SystemRoots> systemRoots() {
    RootsCache& cache = rootsCache();
    std::lock_guard lock(cache.mutex);
    if (auto roots = cache.roots.lock()) return roots;
    auto roots = std::make_shared<SystemRoots>();
    std::string unreadable;
    if (const std::optional<std::string> text = readFile(systemBundlePath(), unreadable)) {
        // Read as curl reads a CA file: every certificate of the PEM text, other blocks skipped.
        if (BIO* in = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()))) {
            if (STACK_OF(X509_INFO)* infos =
                    PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr)) {
                for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
                    X509_INFO* info = sk_X509_INFO_value(infos, i);
                    if (info->x509 && X509_up_ref(info->x509) == 1)
                        roots->certificates.push_back(info->x509);
                }
                sk_X509_INFO_pop_free(infos, X509_INFO_free);
            }
            BIO_free(in);
        }
        ERR_clear_error();
    }
    cache.roots = roots;
    return roots;
}

// One store of the roots and the anchors (checked PEM text), flagged as curl flags the store it
// fills for a verifying transfer: issuers from the store first, and an intermediate in it taken as
// an anchor. None when any anchor cannot be added.
std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> sharedStore(const SystemRoots& roots,
                                                               const std::string& anchorsPEM) {
    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> none{nullptr, nullptr};
    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store{X509_STORE_new(), X509_STORE_free};
    if (!store) return none;
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    for (X509* certificate : roots.certificates) X509_STORE_add_cert(store.get(), certificate);
    std::size_t added = 0;
    if (BIO* in = BIO_new_mem_buf(anchorsPEM.data(), static_cast<int>(anchorsPEM.size()))) {
        if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr)) {
            for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
                X509_INFO* info = sk_X509_INFO_value(infos, i);
                // A duplicate of a root is no failure: it is trusted either way.
                if (info->x509) {
                    X509_STORE_add_cert(store.get(), info->x509);
                    ++added;
                }
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        BIO_free(in);
    }
    ERR_clear_error();
    if (added != countOccurrences(anchorsPEM, "-----BEGIN CERTIFICATE-----")) return none;
    return store;
}

}  // namespace

TrustBundle::~TrustBundle() = default;

void TrustBundle::useIn(SSL_CTX* context) const {
    if (!context) return;
    if (store_) {
        // Replaces what curl put in the context's own store (the anchors, from its blob): the
        // shared one holds them too. A store is safe to share between contexts and threads.
        SSL_CTX_set1_cert_store(context, store_.get());
        return;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (!store || !roots_) return;
    for (X509* certificate : roots_->certificates) X509_STORE_add_cert(store, certificate);
    ERR_clear_error();
}

std::size_t TrustBundle::certificateCount() const {
    return (roots_ ? roots_->certificates.size() : 0) + anchors_;
}

TrustAnchorLoader::Result TrustAnchorLoader::load(const std::vector<std::string>& pemPaths) {
    Result result;
    std::string extra;
    for (const std::string& path : pemPaths) {
        std::string error;
        if (const std::optional<std::string> text = readFile(path, error)) {
            extra += certificatesIn(*text, error);
        }
        if (!error.empty()) {
            result.error = "The trust anchor file \"" + path + "\" " + error + ".";
            return result;
        }
    }
    if (extra.empty()) return result;

    // The system's roots stay trusted beside the anchors; each TLS context gets them from memory.
    std::shared_ptr<TrustBundle> bundle(new TrustBundle());
    bundle->roots_ = systemRoots();
    bundle->anchors_ = countOccurrences(extra, "-----BEGIN CERTIFICATE-----");
    bundle->pem_ = std::move(extra);
    bundle->store_ = sharedStore(*bundle->roots_, bundle->pem_);
    result.bundle = std::move(bundle);
    return result;
}

}  // namespace kestrova::platform
