#pragma once
// A customer's login that the gateway no longer knows. The exchanges that carry the login (the
// login check, the logout, both card payments, the card deletion) look at their replies for the
// gateway's word that it forgot it, and the login is then dropped as a logout drops it.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

class ExchangeLog;
struct Refusal;

// How an exchange uses the customer's login: not at all, carried with the request, or asked
// about.
enum class LoginUse { none, carried, asked };

// The customer's login that an exchange carries ("cus_session" or "token").
struct CarriedLogin {
    std::string session;
    // The login check asks about the login and nothing else: its refusal is the answer.
    bool asked = false;
};

// The login that `parameters` carry, if any: a guest's card carries an empty one, which is none.
std::optional<CarriedLogin> carriedLogin(const std::optional<RequestPairs>& parameters,
                                         LoginUse use);

// Whether a decoded reply says that the gateway no longer knows the login it carried: refused
// ("fail" in any letter case) and, where the exchange could be refused for other reasons (a CVV,
// a card, an offer), with a reason that names the lost login. (That it came with an HTTP success
// status is the caller's to check.)
bool saysLoginUnknown(const std::optional<std::string>& status,
                      const std::optional<std::string>& reason, bool asked);

template <class Reply>
bool saysLoginUnknown(const Reply&, bool) {
    return false;
}
template <class Reply>
requires requires(const Reply& r) {
    r.status;
    r.message;
}
bool saysLoginUnknown(const Reply& r, bool asked) {
    return saysLoginUnknown(r.status, r.message, asked);
}

// On the main thread, before the caller hears of the reply: drops the login as a logout does
// (`Util::clearCustomerSession`), writes the developer's line ("the gateway no longer knows the
// stored login; it was dropped", then the gateway's reason) and tells the screens
// (`K::NotificationKey::customerLoginDropped`). A login made while the request was out is another
// one and stays; the reply is then an ordinary refusal, and its line is written instead.
void dropForgottenLogin(const std::string& carried, const ExchangeLog& log, const Refusal& refusal);

}  // namespace kestrova
