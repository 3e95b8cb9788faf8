/*
 * Maps the checkout-session reply to its JSON keys, hands out gateway entries that share one block
 * of memory, and converts an amount that is either a number or a text. GWProcessResponseModel's
 * table covers the outer object, while the tables of Desc, Design and Gw cover the objects held in
 * it. PayableAmt works on one value at a time and reports failure through its bool result and the
 * error text.
 */
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {

void Desc::describe(platform::JSONFields<Desc>& f) {
    f.optional("name", &Desc::name);
    f.optional("type", &Desc::type);
    f.optional("logo", &Desc::logo);
    f.optional("gw", &Desc::gw);
    f.optional("transAmt", &Desc::transAmt);
    f.optional("charge", &Desc::charge);
    f.optional("payableAmt", &Desc::payableAmt);
    f.optional("r_flag", &Desc::rFlag);
    f.optional("redirectGatewayURL", &Desc::redirectGatewayURL);
    f.optional("autoselect", &Desc::autoSelect);
}

GatewayEntries gatewayEntries(std::vector<Desc> entries) {
    // The vector is const from here on, so its elements keep their addresses; growing it later
    // could move them and leave the pointers made below dangling.
    const auto held = std::make_shared<const std::vector<Desc>>(std::move(entries));
    GatewayEntries list;
    list.reserve(held->size());
    // Each pointer aims at one entry but co-owns the whole vector, so no entry is copied. With
    // three entries the count is 4 here, `held` included, and 3 after the return; keeping a single
    // pick keeps all three entries in memory.
    for (const Desc& entry : *held) list.emplace_back(held, &entry);
    return list;
}

void Design::describe(platform::JSONFields<Design>& f) {
    f.optional("main_bk_img", &Design::mainBkImg);
    f.optional("main_bk_color", &Design::mainBkColor);
    f.optional("main_font_color", &Design::mainFontColor);
    f.optional("title_bk_color", &Design::titleBkColor);
    f.optional("title_font_color", &Design::titleFontColor);
    f.optional("btn_yes_bk_color", &Design::btnYesBkColor);
    f.optional("btn_yes_font_color", &Design::btnYesFontColor);
    f.optional("btn_no_bk_color", &Design::btnNoBkColor);
    f.optional("btn_no_font_color", &Design::btnNoFontColor);
}

void Gw::describe(platform::JSONFields<Gw>& f) {
    f.optional("visa", &Gw::visa);
    f.optional("master", &Gw::master);
    f.optional("amex", &Gw::amex);
    f.optional("othercards", &Gw::othercards);
    f.optional("internetbanking", &Gw::internetbanking);
    f.optional("mobilebanking", &Gw::mobilebanking);
}

void GWProcessResponseModel::describe(platform::JSONFields<GWProcessResponseModel>& f) {
    using R = GWProcessResponseModel;
    f.optional("status", &R::status);
    f.optional("failedreason", &R::failedreason);
    f.optional("amount", &R::amount);
    f.optional("currency", &R::currency);
    f.optional("sessionkey", &R::sessionkey);
    // An object of its own here, whereas the "gw" of a Desc entry is a plain text.
    f.optional("gw", &R::gw);
    f.optional("redirectGatewayURL", &R::redirectGatewayURL);
    f.optional("GatewayPageURL", &R::gatewayPageURL);
    f.optional("directPaymentURL", &R::directPaymentURL);
    f.optional("design", &R::design);
    f.optional("storeBanner", &R::storeBanner);
    f.optional("storeLogo", &R::storeLogo);
    f.optional("store_name", &R::storeName);
    f.optional("desc", &R::desc);
    f.optional("tran_id", &R::tranID);
    f.optional("is_direct_pay_enable", &R::isDirectPayEnable);
    f.optional("loginTransSession", &R::loginTransSession);
    f.optional("primaryColor", &R::primaryColor);
    f.optional("activeColor", &R::activeColor);
    f.optional("cust_mobile", &R::customerMobile);
    // Read as an integer, unlike "cust_mobile" just above, which is a text.
    f.optional("existingMobile", &R::existingMobile);
    f.optional("numberOfCardSaved", &R::numberOfCardSaved);
    f.optional("CustomerName", &R::customerName);
    f.optional("emi_status", &R::emiStatus);
    f.optional("offer_status", &R::offerStatus);
    f.optional("moreInfoURL", &R::moreInfoURL);
    f.optional("FAQContentHTML", &R::FAQContentHTML);
    f.optional("timeoutinMin", &R::timeOutInMinute);
    f.optional("default_tab", &R::defaultTab);
    f.optional("termsAndConditionURL", &R::termsAndConditionURL);
    f.optional("FAQURL", &R::faqURL);
    f.optional("facebookPageURL", &R::facebookPageUrl);
    f.optional("supportEmail", &R::supportEmail);
    f.optional("supportPhone", &R::supportPhone);
}

bool PayableAmt::decode(const platform::JSONValue& json, std::optional<PayableAmt>& out,
                        std::string& error) {
    // The JSON kind alone decides: 100 becomes the double 100.0, while "100.00" stays a text and
    // keeps its two decimals. On failure `out` is left as it was.
    if (json.isNumber()) {
        out = PayableAmt{json.asDouble()};
        return true;
    }
    if (json.isString()) {
        out = PayableAmt{json.asString()};
        return true;
    }
    error = "Wrong type for PayableAmt";
    return false;
}

bool PayableAmt::encode(const PayableAmt& value, std::string& to, std::string& error) {
    // The variant has two alternatives, so a null pointer here means the text is held and std::get
    // below finds it.
    if (const double* number = std::get_if<double>(&value.value)) {
        return platform::json_detail::Kind<double>::write(*number, to, error);
    }
    return platform::json_detail::Kind<std::string>::write(std::get<std::string>(value.value), to,
                                                           error);
}

}  // namespace kestrova
