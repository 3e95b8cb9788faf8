#pragma once
// A customer's login that the gateway no longer knows. Only the gateway's answer to the login check
// says so: its refusal of that check drops the login as a logout drops it. Any other exchange that
// carries the login (the logout, both card payments, the card deletion) can be refused for many
// reasons (a CVV, a card, an offer, a login it forgot), worded in the customer's language, so its
// refusal is followed by one login check, whose answer decides.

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

// Whether a decoded reply refuses its request: status "fail" in any letter case. (That it came
// with an HTTP success status is the caller's to check: an error page proves nothing.)
bool saysFail(const std::optional<std::string>& status);

template <class Reply>
bool saysFail(const Reply&) {
    return false;
}
template <class Reply>
requires requires(const Reply& r) {
    r.status;
}
bool saysFail(const Reply& r) {
    return saysFail(r.status);
}

// On the main thread, before the caller hears of the reply: drops the login as a logout does
// (`Util::clearCustomerSession`), writes the developer's line ("the gateway no longer knows the
// stored login; it was dropped", then the gateway's reason) and tells the screens
// (`K::NotificationKey::customerLoginDropped`). A login made while the request was out is another
// one and stays; the reply is then an ordinary refusal, and its line is written instead.
void dropForgottenLogin(const std::string& carried, const ExchangeLog& log, const Refusal& refusal);

}  // namespace kestrova
