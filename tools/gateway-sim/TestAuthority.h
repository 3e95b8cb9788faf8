#pragma once

// A test certificate authority and one server certificate for 127.0.0.1 and localhost. The
// authority is made in memory at construction, or kept in a state folder (see
// SimulatorConfig::stateDirectory) so that what trusts it outlives a restart; the server
// certificate is made at every construction. Nothing of it is ever trusted outside a process
// that trusts its PEM on purpose.

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace gateway_sim::detail {

class TestAuthority {
public:
    // Throws std::runtime_error when OpenSSL fails, or saying why the folder or its files cannot
    // be used. An empty folder: an authority of this object's own.
    explicit TestAuthority(const std::string& stateDirectory = {});
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& caCertificatePEM() const { return caPEM_; }
    // The kept certificate's file (`ca.pem` in the state folder); empty without a folder.
    const std::string& keptCertificatePath() const { return keptPath_; }
    X509* serverCertificate() const { return serverCert_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
    void keepAuthorityIn(const std::string& stateDirectory);

    struct X509Free {
        void operator()(X509* x) const;
    };
    struct KeyFree {
        void operator()(EVP_PKEY* k) const;
    };
    std::unique_ptr<EVP_PKEY, KeyFree> caKey_;
    std::unique_ptr<X509, X509Free> caCert_;
    std::unique_ptr<EVP_PKEY, KeyFree> serverKey_;
    std::unique_ptr<X509, X509Free> serverCert_;
    std::string caPEM_;
    std::string keptPath_;
};

}  // namespace gateway_sim::detail
