#include "gateway-sim/TestAuthority.h"

#include "gateway-sim/StateFolder.h"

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

// The public key must already be set on `cert`, since "hash" is computed from it, and `issuer`
// must already carry its subject key identifier when "keyid:always" is asked for.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("certificate extension");
    // The certificate takes a copy, so the extension is freed whether or not this succeeds.
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) fail("certificate extension");
}

void setName(X509_NAME* name, const char* commonName) {
    auto add = [name](const char* field, const char* text) {
        // The first -1 has the text's length measured, the second appends the entry after those
        // already there, and 0 starts a new name component.
        if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(text), -1, -1, 0)) {
            fail("certificate name");
        }
    };
    add("O", "Kestrova gateway simulator (testing only)");
    add("CN", commonName);
}

// The result has no issuer and no signature yet: the caller sets the issuer and extensions, then
// signs.
X509* newCertificate(EVP_PKEY* subjectKey, const char* commonName, long validSeconds) {
    X509* cert = X509_new();
    if (!cert) fail("certificate");
    X509_set_version(cert, 2);  // v3
    BIGNUM* serial = BN_new();
    // The top bit is forced on, so a serial is never zero and has exactly 64 bits.
    if (!serial || !BN_rand(serial, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert))) {
        BN_free(serial);
        X509_free(cert);
        fail("serial number");
    }
    BN_free(serial);
    // An hour of slack before now, for clocks that disagree a little.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    // Counted from now and not from the start above, so a validity of 3600 seconds spans two hours
    // in all.
    X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
    X509_set_pubkey(cert, subjectKey);
    setName(X509_get_subject_name(cert), commonName);
    return cert;
}

// A kept authority serves for years; the server certificate is made at every start.
constexpr long kServerValid = 60L * 60 * 24 * 30;
// 315,360,000 seconds, which still fits a 32-bit long.
constexpr long kKeptValid = 60L * 60 * 24 * 365 * 10;
// The authority's file holds a key and a certificate; anything far larger is not one.
constexpr off_t kMaximumAuthorityBytes = 64 * 1024;

constexpr char kAuthorityFile[] = "authority.pem";
constexpr char kCertificateFile[] = "ca.pem";

// Self-signed: subject and issuer are the same name, and `key` is both certified and signing. With
// pathlen:0 it can issue server certificates but no further authorities.
X509* newAuthority(EVP_PKEY* key, long validSeconds) {
    X509* ca = newCertificate(key, "Kestrova Gateway Simulator Test CA", validSeconds);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    // Must follow the subject key identifier, which it copies from this same certificate.
    addExtension(ca, ca, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers the names, dates and extensions set before.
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
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return out;
}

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
        // An authority held only in memory needs to last no longer than the server certificate
        // made with it.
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
    // Clients check the host they connect to against these names, so reaching the server by
    // another name or address fails verification.
    addExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server, ca, NID_subject_key_identifier, "hash");
    addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(server, caKey_.get(), EVP_sha256())) fail("signing the server certificate");

    caPEM_ = pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
}

// Leaves `caKey_` and `caCert_` set as a matching pair, whether read or newly made.
void TestAuthority::keepAuthorityIn(const std::string& stateDirectory) {
    const StateFolder folder(stateDirectory);
    std::optional<std::string> kept = folder.read(kAuthorityFile, kMaximumAuthorityBytes);
    if (!kept) {
        // The first start: a new authority, unless another simulator's start made one meanwhile.
        caKey_.reset(makeKey());
        caCert_.reset(newAuthority(caKey_.get(), kKeptValid));
        EVP_PKEY* key = caKey_.get();
        X509* ca = caCert_.get();
        // The key goes first, in the order in which the two are read back below.
        const std::string text =
            pemOf([key](BIO* bio) {
                return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
            }) +
            pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
        // When the write reports false, the file is read again and its authority replaces the pair
        // just made, so that simulators sharing the folder use the same one.
        if (!folder.write(kAuthorityFile, text, false)) kept = folder.read(kAuthorityFile, kMaximumAuthorityBytes);
    }
    if (kept) {
        // The checks below build on one another, the later ones using the key and certificate
        // unconditionally, so they count on `refuse` not returning.
        const auto unusable = [&](const char* why) {
            folder.refuse(std::string(kAuthorityFile) + " holds no usable authority (" + why +
                          "): remove it to make a new one, which clients must then trust");
        };
        // The BIO reads the bytes of `kept` in place, so `kept` must outlive it.
        BIO* bio = BIO_new_mem_buf(kept->data(), static_cast<int>(kept->size()));
        if (!bio) fail("reading the authority");
        caKey_.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
        caCert_.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        if (!caKey_ || !caCert_) unusable("no key and certificate");
        if (X509_check_private_key(caCert_.get(), caKey_.get()) != 1)
            unusable("the key is not the certificate's");
        if (X509_check_ca(caCert_.get()) <= 0) unusable("the certificate is no authority's");
        // The comparison gives 0 for a date it cannot read, which is refused along with one that
        // has passed.
        if (X509_cmp_current_time(X509_get0_notAfter(caCert_.get())) <= 0)
            unusable("the certificate has expired");
    }
    X509* ca = caCert_.get();
    // Written on every start, from the authority in use, so a removed certificate file comes back;
    // it holds no private key.
    folder.write(kCertificateFile, pemOf([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); }),
                 true);
    keptPath_ = folder.pathOf(kCertificateFile);
}

TestAuthority::~TestAuthority() = default;

}  // namespace gateway_sim::detail
