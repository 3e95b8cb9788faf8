/*
 * Makes and checks HMAC-signed tokens, and makes RSA public keys, for the simulator to hand out.
 * signedToken and tokenSigned meet in signature, which computes a token's third part from the
 * other two and the subject, so a check needs the key and the subject but no record of the tokens
 * issued. newRSAPublicKey stands apart: it generates a key pair and keeps the public half in two
 * text forms.
 */
#include "gateway-sim/HandedValues.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <stdexcept>

#include "gateway-sim/ModelSupport.h"

namespace gateway_sim::detail {

namespace {

// Takes three bytes as a 24-bit number and writes it six bits at a time, highest first. A tail of
// one byte gives two characters and a tail of two gives three, with no '=' after them, so 32 bytes
// become 43 characters.
std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Without the cast a byte from 0x80 up would be negative where char is signed and would spoil
    // the bits beside it.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 0x3F];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = at(i) << 16;
        out += alphabet[(v >> 18) & 0x3F];
        out += alphabet[(v >> 12) & 0x3F];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        for (int shift = 18; shift >= 6; shift -= 6) out += alphabet[(v >> shift) & 0x3F];
    }
    return out;
}

// The signature of `signedPart` for `subject`: the subject is part of what is signed, so a token
// made for one use is refused for another.
std::string signature(const std::string& key, std::string_view subject,
                      std::string_view signedPart) {
    const std::string text = std::string(subject) + "|" + std::string(signedPart);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    return base64url(std::string_view(reinterpret_cast<const char*>(mac), length));
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

std::string signedToken(const std::string& key, std::string_view subject, std::size_t bytes) {
    const std::string header = base64url(R"({"alg":"HS256","typ":"JWT"})");
    std::string claims = R"({"iss":"gateway-sim","sub":")" + std::string(subject) + R"(","jti":")" +
                         randomHex(32, false) + R"(","iat":)" + std::to_string(std::time(nullptr)) +
                         R"(,"ctx":")";
    // Header, claims and a 43-character signature, with two dots: every 3 bytes of claims are 4
    // characters.
    const std::size_t fixed = header.size() + 2 + 43 + (claims.size() + 2) * 4 / 3;
    // Hex text in the claims is encoded again, 3 characters to 4: a token 100 characters short
    // gets 75 hex digits, which come out as 100.
    if (bytes > fixed) claims += randomHex((bytes - fixed) * 3 / 4, false);
    claims += "\"}";
    const std::string signedPart = header + "." + base64url(claims);
    return signedPart + "." + signature(key, subject, signedPart);
}

bool tokenSigned(const std::string& key, std::string_view subject, const std::string& token) {
    const std::size_t dot = token.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    // Signs again everything before the last dot, so header and claims are covered together;
    // neither is decoded, and iat sets no time limit.
    const std::string expected = signature(key, subject, std::string_view(token).substr(0, dot));
    const std::string_view given = std::string_view(token).substr(dot + 1);
    // CRYPTO_memcmp reads expected.size() bytes from both sides, so the lengths must match first.
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

RSAPublicKey newRSAPublicKey(int bits) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key) throw std::runtime_error("gateway simulator: no RSA key could be made");
    RSAPublicKey out;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) throw std::runtime_error("gateway simulator: the RSA key has no DER form");
    // EVP_EncodeBlock ends its text with a NUL, hence the extra byte that resize drops: 294 DER
    // bytes make 98 groups, so 392 characters in a buffer of 393.
    std::string encoded(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), der, length);
    OPENSSL_free(der);
    encoded.resize(static_cast<std::size_t>(written));
    out.base64 = std::move(encoded);

    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        throw std::runtime_error("gateway simulator: the RSA key has no PEM form");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own memory and has no NUL at its end, so it is copied by length
    // while bio still lives.
    out.pem.assign(data, static_cast<std::size_t>(size));
    return out;
}

}  // namespace gateway_sim::detail
