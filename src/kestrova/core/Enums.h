#pragma once
// The small value types that several subsystems share: ways of paying, interface languages, the
// card screen's sub-views, kinds of gateway entry, redirect-address kinds, saved-card brands and
// the payment screen's first tab. C++ enums compare for equality and hash (std::hash) as they are.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The way of paying that the payment screen's pay button will use.
enum class PaymentMethod { CardPayment, MobileBanking, InternetBanking, OtherCards, SavedCardPayment };

// The interface language. Its index picks a text out of each pair of the text table and is the
// number kept under "ActiveLanguageIndex"; its code goes to the gateway as "lang".
enum class Language { English, Bangla };
int index(Language language);
std::string_view languageCode(Language language);
// 1 gives Bangla; every other value gives English.
Language languageWithIndex(long long index);

// The seven sub-views of the card screen; `viewTag` is the number the card screen records for
// the visible one (not the position of the case).
enum class CardViewUIType {
    CARD_INPUT_VIEW,
    LOGIN_VIEW,
    CARD_LISTVIEW,
    OTP_VIEW_LOGIN,
    OTP_VIEW_FROM_CARD_INPUT,
    MOBILE_NUMBER_CHANGE_VIEW,
    OTHER_CARD_VIEW,
};
int viewTag(CardViewUIType type);

// The kind of a gateway entry of the session reply, named by the entry's type text.
enum class GatewayType { MobileBanking, InternetBanking, Visa, Amex, MasterCard, OtherCards, unknown };
std::string_view rawValue(GatewayType type);
// The case whose raw value equals `text` exactly (letter case counts), or none.
std::optional<GatewayType> gatewayTypeWithRawValue(std::string_view text);

// Which of a session's three redirect addresses a page is.
enum class RedirectURLType { SuccessURL, FailURL, CancelURL };

// The brand of a saved card.
enum class CardType { VISA, AMEX, MASTER_CARD };
std::string_view rawValue(CardType type);
std::optional<CardType> cardTypeWithRawValue(std::string_view text);

// The tab of the payment screen shown first.
enum class DefaultTab { CardPayment, MobileBanking, NetBanking };
// "c", "m" and "n" exactly; anything else (the empty text included) gives CardPayment.
DefaultTab defaultTabWithCode(std::string_view code);

}  // namespace kestrova
