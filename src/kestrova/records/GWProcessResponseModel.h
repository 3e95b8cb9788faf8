#pragma once
// The checkout-session reply: whether a session was opened, its keys, the store, the amount, the
// customer as the gateway knows it, the switches for the EMI and offers lists, the time-out, the
// first tab, the theme colours and the payment gateways on offer. Plain values, fixed once read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/OptionalText.h"

namespace kestrova {

// One payment gateway on offer.
// A session can offer thousands: its texts are OptionalText, 16 bytes each where
// std::optional<std::string> takes 40, and most of them (names, kinds, amounts, flags) fit in those
// 16 bytes.
struct Desc {
    platform::OptionalText name;
    platform::OptionalText type;
    platform::OptionalText logo;
    platform::OptionalText gw;
    platform::OptionalText transAmt;
    platform::OptionalText charge;
    platform::OptionalText payableAmt;  // a text, not a number
    platform::OptionalText rFlag;
    platform::OptionalText redirectGatewayURL;
    platform::OptionalText autoSelect;

    static void describe(platform::JSONFields<Desc>& f);
};

// Gateways picked out of one list of entries, sharing them: a session can offer thousands of
// gateways, and a pick never changes an entry.
using GatewayEntries = std::vector<std::shared_ptr<const Desc>>;

// `entries`, held once and shared by the returned list (for a list that no session reply holds).
GatewayEntries gatewayEntries(std::vector<Desc> entries);

// The theme colours, six hexadecimal digits without "#".
struct Design {
    std::optional<std::string> mainBkImg;
    std::optional<std::string> mainBkColor;
    std::optional<std::string> mainFontColor;
    std::optional<std::string> titleBkColor;
    std::optional<std::string> titleFontColor;
    std::optional<std::string> btnYesBkColor;
    std::optional<std::string> btnYesFontColor;
    std::optional<std::string> btnNoBkColor;
    std::optional<std::string> btnNoFontColor;

    static void describe(platform::JSONFields<Design>& f);
};

struct Gw {
    std::optional<std::string> visa;
    std::optional<std::string> master;
    std::optional<std::string> amex;
    std::optional<std::string> othercards;
    std::optional<std::string> internetbanking;
    std::optional<std::string> mobilebanking;

    static void describe(platform::JSONFields<Gw>& f);
};

struct GWProcessResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> failedreason;
    std::optional<std::string> amount;
    std::optional<std::string> currency;
    std::optional<std::string> sessionkey;
    std::optional<Gw> gw;
    std::optional<std::string> redirectGatewayURL;
    std::optional<std::string> gatewayPageURL;
    std::optional<std::string> directPaymentURL;
    std::optional<Design> design;
    std::optional<std::string> storeBanner;
    std::optional<std::string> storeLogo;
    std::optional<std::string> storeName;
    std::optional<std::vector<Desc>> desc;
    std::optional<std::string> tranID;
    std::optional<std::string> isDirectPayEnable;
    std::optional<std::string> loginTransSession;
    std::optional<std::string> primaryColor;
    std::optional<std::string> activeColor;
    std::optional<std::string> customerMobile;
    std::optional<std::int64_t> existingMobile;
    std::optional<std::int64_t> numberOfCardSaved;
    std::optional<std::string> customerName;
    std::optional<std::int64_t> emiStatus;
    std::optional<std::int64_t> offerStatus;
    std::optional<std::string> moreInfoURL;
    std::optional<std::string> FAQContentHTML;
    std::optional<std::int64_t> timeOutInMinute;
    std::optional<std::string> defaultTab;
    std::optional<std::string> termsAndConditionURL;
    std::optional<std::string> faqURL;
    std::optional<std::string> facebookPageUrl;
    std::optional<std::string> supportEmail;
    std::optional<std::string> supportPhone;

    static void describe(platform::JSONFields<GWProcessResponseModel>& f);
};

// An amount that the gateway may send either as a number or as a text. No field of the session
// records holds one; `decode` is the custom reader for a field that does.
struct PayableAmt {
    std::variant<double, std::string> value;

    // A JSON number (a whole one too) gives the double, a JSON string the text unchanged; anything
    // else, null included, fails with "Wrong type for PayableAmt".
    static bool decode(const platform::JSONValue& json, std::optional<PayableAmt>& out,
                       std::string& error);
    // Appends the number or the text as one JSON value; a number that is not finite has no JSON
    // form and fails.
    static bool encode(const PayableAmt& value, std::string& to, std::string& error);
};

}  // namespace kestrova
