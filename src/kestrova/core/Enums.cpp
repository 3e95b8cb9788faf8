/*
 * Maps the shared enums to the numbers and texts used for them elsewhere, and back again. Gateway
 * and card types are read back by searching a list of cases with rawValue, so each text is written
 * only once. Unrecognised input gives none for those two, but a default for the language and the
 * first tab.
 */
#include "kestrova/core/Enums.h"

namespace kestrova {

int index(Language language) { return language == Language::Bangla ? 1 : 0; }

std::string_view languageCode(Language language) {
    return language == Language::Bangla ? "bn" : "en";
}

// The inverse of index(): 0 and 1 return to the language they came from.
Language languageWithIndex(long long index) {
    return index == 1 ? Language::Bangla : Language::English;
}

// No case maps to 0, which getVisibleView() reports before any sub-view has been shown.
int viewTag(CardViewUIType type) {
    switch (type) {
        case CardViewUIType::CARD_INPUT_VIEW: return 2;
        case CardViewUIType::LOGIN_VIEW: return 1;
        case CardViewUIType::CARD_LISTVIEW: return 6;
        case CardViewUIType::OTP_VIEW_LOGIN: return 3;
        case CardViewUIType::OTP_VIEW_FROM_CARD_INPUT: return 4;
        case CardViewUIType::MOBILE_NUMBER_CHANGE_VIEW: return 5;
        case CardViewUIType::OTHER_CARD_VIEW: return 7;
    }
    return 0;
}

namespace {
// gatewayTypeWithRawValue finds only the cases listed here, so a new case must be added to this
// list as well as to rawValue.
constexpr GatewayType kGatewayTypes[] = {GatewayType::MobileBanking, GatewayType::InternetBanking,
                                         GatewayType::Visa,          GatewayType::Amex,
                                         GatewayType::MasterCard,    GatewayType::OtherCards,
                                         GatewayType::unknown};
constexpr CardType kCardTypes[] = {CardType::VISA, CardType::AMEX, CardType::MASTER_CARD};
}  // namespace

std::string_view rawValue(GatewayType type) {
    switch (type) {
        case GatewayType::MobileBanking: return "mobilebanking";
        case GatewayType::InternetBanking: return "internetbanking";
        case GatewayType::Visa: return "visa";
        case GatewayType::Amex: return "amex";
        case GatewayType::MasterCard: return "master";
        case GatewayType::OtherCards: return "othercards";
        case GatewayType::unknown: return "unknown";
    }
    return "unknown";
}

// The text "unknown" gives the case unknown, whereas a text that matches no case gives none.
// "master" gives MasterCard, but "mastercard" gives none.
std::optional<GatewayType> gatewayTypeWithRawValue(std::string_view text) {
    for (GatewayType type : kGatewayTypes) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

// These texts differ from the gateway ones: MasterCard is "MASTERCARD" here and "master" there, so
// the two lookups are not interchangeable.
std::string_view rawValue(CardType type) {
    switch (type) {
        case CardType::VISA: return "VISA";
        case CardType::AMEX: return "AMEX";
        case CardType::MASTER_CARD: return "MASTERCARD";
    }
    return "";
}

std::optional<CardType> cardTypeWithRawValue(std::string_view text) {
    for (CardType type : kCardTypes) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

// Letter case counts: "n" opens NetBanking, while "N" falls through to CardPayment.
DefaultTab defaultTabWithCode(std::string_view code) {
    if (code == "c") return DefaultTab::CardPayment;
    if (code == "m") return DefaultTab::MobileBanking;
    if (code == "n") return DefaultTab::NetBanking;
    return DefaultTab::CardPayment;
}

}  // namespace kestrova
