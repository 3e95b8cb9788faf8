/*
 * Holds the fixed table of secret kinds and finds the kind that a request key belongs to, by
 * walking the same table that `secretKinds` hands out.
 */
#include "kestrova/core/SecretKinds.h"

#include <algorithm>

#include "kestrova/core/K.h"

namespace kestrova {

// Built at the first call and constant afterwards, so references and pointers to its entries stay
// valid until static destruction. Its string views own no text: names, keys and `K` constants must
// live as long as the table.
const std::vector<SecretKind>& secretKinds() {
    using F = SecretForm;
    using Kept = SecretKept;
    // clang-format off
    static const std::vector<SecretKind> kinds = {
        // name, how it is compared, the request keys that send it, where it is kept (and its
        // key), masked on the developer's line, masked on the customer's screen
        {"card number", F::card, {"card_no"}, Kept::no, "", true, true},
        {"CVV", F::text, {"card_cvv"}, Kept::no, "", true, true},
        {"expiry", F::expiry, {"expiry"}, Kept::no, "", true, true},
        {"one-time password", F::digits, {"otp"}, Kept::no, "", true, false},
        {"store password", F::text, {"store_passwd"}, Kept::storePassword, "", true, true},
        {"session key", F::text, {"session_key", "sessionkey"},
         Kept::defaults, K::UserDefaultsKey::sessionKey, true, true},
        {"login session", F::text, {"session_id"},
         Kept::defaults, K::UserDefaultsKey::customerName, true, true},
        {"device registration", F::text, {"reg_id"},
         Kept::keychain, K::UserDefaultsKey::registrationId, true, true},
        {"encryption key", F::text, {"enc_key"},
         Kept::keychain, K::UserDefaultsKey::encryptionKey, true, true},
        {"customer session", F::text, {"token", "cus_session", "token_key"},
         Kept::keychain, K::UserDefaultsKey::customerSession, true, true},
        {"checkout login", F::text, {}, Kept::customerLogin, "", true, true},
        {"customer phone", F::digits, {"cus_phone", "phone", "number", "cust_mobile", "topup_number"},
         Kept::customerPhone, "", true, false},
        {"customer e-mail", F::email, {"cus_email"}, Kept::customerEmail, "", true, false},
    };
    // clang-format on
    return kinds;
}

// Compares keys exactly, case included: "sessionkey" gives the session key's entry, while "amount"
// gives null. The first entry listing the key wins, so a key should stand in one entry only. The
// checkout login lists no keys and is never returned here.
const SecretKind* secretKindOfRequestKey(std::string_view key) {
    for (const SecretKind& kind : secretKinds()) {
        if (std::find(kind.requestKeys.begin(), kind.requestKeys.end(), key) !=
            kind.requestKeys.end())
            return &kind;
    }
    return nullptr;
}

}  // namespace kestrova
