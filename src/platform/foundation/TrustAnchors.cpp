#include "platform/foundation/TrustAnchors.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/foundation/AtomicFile.h"

namespace platform {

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

// A private directory (0700) for the bundles of this process, removed at exit when empty. Files
// are named by their content, so loading the same anchors again gives the same path, and curl
// keeps using the store it parsed for it.
struct TrustDirectory {
    std::string path;
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const TrustBundle>> live;

    TrustDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-trust-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TrustDirectory() {
        // At exit: bundles still held by the settings go with the directory.
        for (const auto& [file, bundle] : live) {
            if (!bundle.expired()) ::unlink(file.c_str());
        }
        if (!path.empty()) ::rmdir(path.c_str());
    }
};

TrustDirectory& trustDirectory() {
    static TrustDirectory directory;
    return directory;
}

bool writeAll(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && written == bytes.size();
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

TrustBundle::~TrustBundle() {
    if (!path_.empty()) ::unlink(path_.c_str());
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

    // curl takes one bundle in place of the system's; it carries the system's roots too, so they
    // stay trusted.
    std::string unreadable;
    std::string all = readFile(systemBundlePath(), unreadable).value_or("");
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += extra;

    std::shared_ptr<TrustBundle> bundle(new TrustBundle());
    TrustDirectory& directory = trustDirectory();
    const std::string digest = sha256Hex(all);
    if (!directory.path.empty() && !digest.empty()) {
        const std::string path = directory.path + "/anchors-" + digest + ".pem";
        std::lock_guard lock(directory.mutex);
        if (auto existing = directory.live[path].lock()) {
            result.bundle = existing;
            return result;
        }
        if (writeAll(path, all)) {
            bundle->path_ = path;
            directory.live[path] = bundle;
        }
    }
    bundle->pem_ = std::move(all);
    result.bundle = std::move(bundle);
    return result;
}

}  // namespace platform
