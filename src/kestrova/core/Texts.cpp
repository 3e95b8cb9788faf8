/*
 * Picks a text by the handler's current language and joins the care number to its labels, caching
 * neither.
 */
#include "kestrova/core/Texts.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"

namespace kestrova {

std::string localized(const TextPair& pair) {
    return localized(pair, languageHandler().currentLanguage());
}

// Returns owning strings, because a `TextPair` would only view the joined temporaries.
std::array<std::string, 2> customerCareRepresentativeText() {
    const std::string& phone = Settings::shared().customerCarePhone;
    return {"  Customer Care Representative " + phone, "  গ্রাহক সেবা প্রতিনিধি " + phone};
}

}  // namespace kestrova
