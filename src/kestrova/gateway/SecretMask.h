#pragma once
// Finding the secrets in a gateway's text, for the developer's failure line (`ExchangeLog`): the
// rules are the line's, documented in ExchangeLog.h.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Whether a request's key names a secret (letter case and separators between its words ignored).
bool isSecretKey(std::string_view name);

// The forms in which `secrets` may come back in a gateway's text (as sent, by their digits, in hex,
// in base64 or base64url), longest first, each once.
std::vector<std::string> secretForms(const std::vector<std::string>& secrets);

// Replaces by "*" each byte of `text` that shows a secret in any reading of it: one of `forms`, a
// value after a secret's name, a card number, a long encoded run.
void maskSecrets(std::string& text, const std::vector<std::string>& forms);

}  // namespace kestrova
