#pragma once

// A throw-away certificate authority and one server certificate for 127.0.0.1 and localhost,
// made in memory at construction. Nothing of it is ever trusted outside the process that trusts
// its PEM on purpose.

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace gateway_sim::detail {

class TestAuthority {
public:
    TestAuthority();  // throws std::runtime_error when OpenSSL fails
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& caCertificatePEM() const { return caPEM_; }
    X509* serverCertificate() const { return serverCert_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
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
};

}  // namespace gateway_sim::detail
