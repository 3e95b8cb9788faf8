#include "gateway-sim/TestAuthority.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

namespace gateway_sim::detail {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("gateway simulator: cannot make its test certificates: ") +
                             what);
}

EVP_PKEY* makeKey() {
    // P-256 keys are made in microseconds, so every simulator can have its own authority.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) fail("key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("certificate extension");
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) fail("certificate extension");
}

void setName(X509_NAME* name, const char* commonName) {
    auto add = [name](const char* field, const char* text) {
        if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(text), -1, -1, 0)) {
            fail("certificate name");
        }
    };
    add("O", "Kestrova gateway simulator (testing only)");
    add("CN", commonName);
}

X509* newCertificate(EVP_PKEY* subjectKey, const char* commonName, long validSeconds) {
    X509* cert = X509_new();
    if (!cert) fail("certificate");
    X509_set_version(cert, 2);  // v3
    BIGNUM* serial = BN_new();
    if (!serial || !BN_rand(serial, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert))) {
        BN_free(serial);
        X509_free(cert);
        fail("serial number");
    }
    BN_free(serial);
    // An hour of slack before now, for clocks that disagree a little.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
    X509_set_pubkey(cert, subjectKey);
    setName(X509_get_subject_name(cert), commonName);
    return cert;
}

// A kept authority serves for years; the server certificate is made at every start.
constexpr long kServerValid = 60L * 60 * 24 * 30;
constexpr long kKeptValid = 60L * 60 * 24 * 365 * 10;
// The authority's file holds a key and a certificate; anything far larger is not one.
constexpr off_t kMaximumAuthorityBytes = 64 * 1024;

constexpr char kAuthorityFile[] = "authority.pem";
constexpr char kCertificateFile[] = "ca.pem";

X509* newAuthority(EVP_PKEY* key, long validSeconds) {
    X509* ca = newCertificate(key, "Kestrova Gateway Simulator Test CA", validSeconds);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    addExtension(ca, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(ca, key, EVP_sha256())) fail("signing the authority");
    return ca;
}

std::string pemOf(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || !write(bio)) {
        BIO_free(bio);
        fail("writing the authority");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return out;
}

// The state folder and the files in it, refused or narrowed as SimulatorConfig::stateDirectory
// says. Everything is opened through the folder's descriptor without following a link, so what
// was checked is what is used.
class StateFolder {
public:
    explicit StateFolder(std::string path) : path_(std::move(path)) {
        std::error_code ignored;
        const auto parent = std::filesystem::path(path_).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
        if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) refuse(std::strerror(errno));
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            struct stat link {};
            if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                refuse("is a symbolic link, not a folder");
            if (error == ENOTDIR) refuse("is not a folder");
            refuse(std::strerror(error));
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) refuse(std::strerror(errno));
        if (st.st_uid != ::geteuid()) refuse("belongs to another user");
        // Only ever takes permissions away.
        if ((st.st_mode & 077) != 0 && ::fchmod(fd_, st.st_mode & 0700) != 0)
            refuse(std::string("cannot be made its owner's only: ") + std::strerror(errno));
    }
    ~StateFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    std::string pathOf(const char* name) const { return path_ + "/" + name; }

    // The file's text; none when it does not exist.
    std::optional<std::string> read(const char* name) const {
        const int fd =
            ::openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return std::nullopt;
            if (errno == ELOOP) refuse(std::string(name) + " is a symbolic link");
            refuse(std::string(name) + " cannot be read: " + std::strerror(errno));
        }
        struct stat st {};
        std::string why;
        if (::fstat(fd, &st) != 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            why = "is not a regular file";
        } else if (st.st_uid != ::geteuid()) {
            why = "belongs to another user";
        } else if ((st.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            why = std::string("is open to others than its owner (mode ") + mode +
                  "), and it holds the authority's key";
        } else if (st.st_size > kMaximumAuthorityBytes) {
            why = "is too large to hold an authority";
        }
        std::string text;
        while (why.empty()) {
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) why = std::string("cannot be read: ") + std::strerror(errno);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        if (!why.empty()) refuse(std::string(name) + " " + why);
        return text;
    }

    // Puts `text` in the file, 0600, whole or not at all: made beside it, then linked in place
    // (false when the file exists by then: another simulator made it first) or renamed over it.
    bool write(const char* name, const std::string& text, bool replace) const {
        unsigned char random[8];
        if (RAND_bytes(random, sizeof random) != 1) fail("random bytes");
        char temporary[64];
        std::snprintf(temporary, sizeof temporary, ".%s.%02x%02x%02x%02x%02x%02x%02x%02x", name,
                      random[0], random[1], random[2], random[3], random[4], random[5], random[6],
                      random[7]);
        const int fd =
            ::openat(fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) refuse(std::string(name) + " cannot be made: " + std::strerror(errno));
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
        ::close(fd);
        int placed = -1;
        if (written) {
            placed = replace ? ::renameat(fd_, temporary, fd_, name)
                             : ::linkat(fd_, temporary, fd_, name, 0);
        }
        const int placeError = errno;
        ::unlinkat(fd_, temporary, 0);
        if (placed == 0) return true;
        if (written && !replace && placeError == EEXIST) return false;
        refuse(std::string(name) + " cannot be written: " + std::strerror(placeError));
    }

    [[noreturn]] void refuse(const std::string& why) const {
        throw std::runtime_error("gateway simulator: state folder " + path_ + ": " + why);
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

void TestAuthority::X509Free::operator()(X509* x) const {
    X509_free(x);
}
void TestAuthority::KeyFree::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

TestAuthority::TestAuthority(const std::string& stateDirectory) {
    if (stateDirectory.empty()) {
        caKey_.reset(makeKey());
        caCert_.reset(newAuthority(caKey_.get(), kServerValid));
    } else {
        keepAuthorityIn(stateDirectory);
    }
    X509* ca = caCert_.get();

    serverKey_.reset(makeKey());
    serverCert_.reset(newCertificate(serverKey_.get(), "127.0.0.1", kServerValid));
    X509* server = serverCert_.get();
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(server, ca, NID_ext_key_usage, "serverAuth");
    addExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server, ca, NID_subject_key_identifier, "hash");
    addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(server, caKey_.get(), EVP_sha256())) fail("signing the server certificate");

    caPEM_ = pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
}

void TestAuthority::keepAuthorityIn(const std::string& stateDirectory) {
    const StateFolder folder(stateDirectory);
    std::optional<std::string> kept = folder.read(kAuthorityFile);
    if (!kept) {
        // The first start: a new authority, unless another simulator's start made one meanwhile.
        caKey_.reset(makeKey());
        caCert_.reset(newAuthority(caKey_.get(), kKeptValid));
        EVP_PKEY* key = caKey_.get();
        X509* ca = caCert_.get();
        const std::string text =
            pemOf([key](BIO* bio) {
                return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
            }) +
            pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
        if (!folder.write(kAuthorityFile, text, false)) kept = folder.read(kAuthorityFile);
    }
    if (kept) {
        const auto unusable = [&](const char* why) {
            folder.refuse(std::string(kAuthorityFile) + " holds no usable authority (" + why +
                          "): remove it to make a new one, which clients must then trust");
        };
        BIO* bio = BIO_new_mem_buf(kept->data(), static_cast<int>(kept->size()));
        if (!bio) fail("reading the authority");
        caKey_.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
        caCert_.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        if (!caKey_ || !caCert_) unusable("no key and certificate");
        if (X509_check_private_key(caCert_.get(), caKey_.get()) != 1)
            unusable("the key is not the certificate's");
        if (X509_check_ca(caCert_.get()) <= 0) unusable("the certificate is no authority's");
        if (X509_cmp_current_time(X509_get0_notAfter(caCert_.get())) <= 0)
            unusable("the certificate has expired");
    }
    X509* ca = caCert_.get();
    folder.write(kCertificateFile, pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); }),
                 true);
    keptPath_ = folder.pathOf(kCertificateFile);
}

TestAuthority::~TestAuthority() = default;

}  // namespace gateway_sim::detail
