/*
 * Finds the customer's login among a request's pairs, recognises a refusal status, and drops the
 * stored login once the gateway has refused it. The drop compares the login that the request
 * carried with the one stored now, so a late reply cannot log out a newer login.
 */
#include "kestrova/gateway/ForgottenLogin.h"

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

namespace kestrova {

std::optional<CarriedLogin> carriedLogin(const std::optional<RequestPairs>& parameters,
                                         LoginUse use) {
    if (use == LoginUse::none || !parameters) return std::nullopt;
    for (const auto& [key, value] : *parameters) {
        // An empty value does not end the search: an empty "cus_session" followed by "token" =
        // "abc" yields "abc".
        if ((key == "cus_session" || key == "token") && !value.empty()) {
            return CarriedLogin{value, use == LoginUse::asked};
        }
    }
    return std::nullopt;
}

// The whole word must match: "FAIL" gives true, while "failed" and an absent status give false.
bool saysFail(const std::optional<std::string>& status) {
    return status && platform::lowercased(*status) == "fail";
}

void dropForgottenLogin(const std::string& carried, const ExchangeLog& log,
                        const Refusal& refusal) {
    if (dataHandler().currentLogin() != carried) {
        log.refused(refusal);
        return;
    }
    // Cleared before the notification is posted, so that an observer that reads the stored login
    // finds it already gone.
    Util::clearCustomerSession();
    log.withSubject("the gateway no longer knows the stored login; it was dropped")
        .refused(Refusal{"", std::nullopt, refusal.reason});
    platform::NotificationCenter::defaultCenter().post(K::NotificationKey::customerLoginDropped);
}

}  // namespace kestrova
