#include "gateway-sim/TestAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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

}  // namespace

void TestAuthority::X509Free::operator()(X509* x) const {
    X509_free(x);
}
void TestAuthority::KeyFree::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

TestAuthority::TestAuthority() {
    constexpr long kValid = 60L * 60 * 24 * 30;

    caKey_.reset(makeKey());
    caCert_.reset(newCertificate(caKey_.get(), "Kestrova Gateway Simulator Test CA", kValid));
    X509* ca = caCert_.get();
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    addExtension(ca, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(ca, caKey_.get(), EVP_sha256())) fail("signing the authority");

    serverKey_.reset(makeKey());
    serverCert_.reset(newCertificate(serverKey_.get(), "127.0.0.1", kValid));
    X509* server = serverCert_.get();
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(server, ca, NID_ext_key_usage, "serverAuth");
    addExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server, ca, NID_subject_key_identifier, "hash");
    addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(server, caKey_.get(), EVP_sha256())) fail("signing the server certificate");

    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || !PEM_write_bio_X509(bio, ca)) {
        BIO_free(bio);
        fail("writing the authority");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    caPEM_.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
}

TestAuthority::~TestAuthority() = default;

}  // namespace gateway_sim::detail
