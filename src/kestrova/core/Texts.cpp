#include "kestrova/core/Texts.h"

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Settings.h"

namespace kestrova {

std::string localized(const TextPair& pair) {
    return localized(pair, languageHandler().currentLanguage());
}

const TextPair& customerCareRepresentativeText() {
    static const std::array<std::string, 2> texts = [] {
        const std::string& phone = Settings::shared().customerCarePhone;
        return std::array<std::string, 2>{"  Customer Care Representative " + phone,
                                          "  গ্রাহক সেবা প্রতিনিধি " + phone};
    }();
    static const TextPair pair{texts[0], texts[1]};
    return pair;
}

}  // namespace kestrova
