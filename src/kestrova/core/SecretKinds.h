#pragma once
// The one table of what is secret in a checkout: each kind of secret, where its value comes from
// (the keys a request sends it under, where the library keeps it), how a gateway's text is
// compared with it, and whether the developer's line and the customer's screen mask it. The
// line (`ExchangeLog`) and the screen (`shownToCustomer`) both read their secrets from here.
//
// The customer's screen masks what the card field hides (the card but its first six and last
// four, its CVV and expiry: `cardSecrets`), as typed and as sent, and not the rest of what the
// customer typed themselves (their phone and e-mail, the one-time password): a refusal may quote
// it back to them.

#include <string>
#include <string_view>
#include <vector>

#include "kestrova/core/SecretPieces.h"

namespace kestrova {

// Where the library keeps a secret between exchanges.
enum class SecretKept {
    no,             // only sent: a request's value
    storePassword,  // the host's integration information
    defaults,       // a user default (`keptKey`)
    keychain,       // the keychain, and an earlier installation's user default (`keptKey`)
    customerLogin,  // the checkout's login, kept by the device or held by the checkout alone
    customerPhone,  // the host's customer information, sent in the session's request
    customerEmail,
};

struct SecretKind {
    std::string_view name;
    SecretForm form;
    std::vector<std::string_view> requestKeys;  // the request keys that send it
    SecretKept kept;
    std::string_view keptKey;  // for `defaults` and `keychain`
    bool onLine;               // masked on the developer's line
    bool onScreen;             // masked on the customer's screen
};

const std::vector<SecretKind>& secretKinds();
// The kind a request sends under `key`, or none: the amount, the currency, the order's tran_id,
// the store's id, names, addresses, products and the host's own values are no secret.
const SecretKind* secretKindOfRequestKey(std::string_view key);

// A secret's value and its kind.
struct Secret {
    std::string value;
    const SecretKind* kind = nullptr;  // none: a text secret, masked everywhere

    SecretForm form() const { return kind ? kind->form : SecretForm::text; }
};

}  // namespace kestrova
