#pragma once

// The values the simulated gateway hands out and takes back (registration ids, encryption keys,
// session keys, login sessions, customer sessions) written as real services write them: signed
// tokens and RSA public keys (internal to the simulator's sources).

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway_sim::detail {

// A token signed with `key`: a header, claims and an HMAC-SHA256 signature of the two, each
// base64url without padding, joined by dots (as JSON web tokens are). Its claims name `subject`,
// carry a random id, and are padded with random text so that the token is about `bytes` long (at
// least its shortest, about 200 bytes).
std::string signedToken(const std::string& key, std::string_view subject, std::size_t bytes);
// Whether `token` is one that `signedToken` made with `key` for `subject`.
bool tokenSigned(const std::string& key, std::string_view subject, const std::string& token);

// A new RSA key of `bits`, its public key as the DER of its SubjectPublicKeyInfo in base64 on one
// line (392 characters at 2048 bits) or as PEM ("-----BEGIN PUBLIC KEY-----", 64 characters a
// line, newlines, "-----END PUBLIC KEY-----" and a newline: 451 bytes at 2048 bits).
struct RSAPublicKey {
    std::string base64;
    std::string pem;
};
RSAPublicKey newRSAPublicKey(int bits);

}  // namespace gateway_sim::detail
