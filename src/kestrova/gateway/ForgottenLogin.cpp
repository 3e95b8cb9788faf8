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
        if ((key == "cus_session" || key == "token") && !value.empty()) {
            return CarriedLogin{value, use == LoginUse::asked};
        }
    }
    return std::nullopt;
}

bool saysLoginUnknown(const std::optional<std::string>& status,
                      const std::optional<std::string>& reason, bool asked) {
    if (!status || platform::lowercased(*status) != "fail") return false;
    if (asked) return true;
    // The gateway's words for it: "Session expired, please login again".
    const std::string text = platform::lowercased(reason.value_or(""));
    return text.find("session expired") != std::string::npos ||
           text.find("login again") != std::string::npos;
}

void dropForgottenLogin(const std::string& carried, const ExchangeLog& log,
                        const Refusal& refusal) {
    if (dataHandler().customerSession() != carried) {
        log.refused(refusal);
        return;
    }
    Util::clearCustomerSession();
    log.withSubject("the gateway no longer knows the stored login; it was dropped")
        .refused(Refusal{"", std::nullopt, refusal.reason});
    platform::NotificationCenter::defaultCenter().post(K::NotificationKey::customerLoginDropped);
}

}  // namespace kestrova
