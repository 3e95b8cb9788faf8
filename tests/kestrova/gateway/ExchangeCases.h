/*
 * Builds table rows that let a test loop over gateway operations instead of writing one test body
 * per call. Each row pairs the expected request traits with a start function. When that function
 * runs, it builds a request record from the Credentials it is given, passes it to the matching
 * APIRequest call, and hands over success and failure callbacks tied to one shared Outcome.
 * Nothing is sent while the table is built, and credentials are read only at start, so the same
 * row works with made-up or registered values. The test reads the result from the Outcome, since
 * start returns nothing.
 */
#pragma once
// The thirteen exchanges of the gateway client as a table: each one's operation, path, method,
// loader, no-network alert, the keys it sends, and a call that starts it with made-up
// credentials (or the simulator's, when a test registers a device and opens sessions).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "APIRequestFixture.h"
#include "kestrova/core/K.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova::gateway_test {

// What the exchanges send besides their own fields: made-up values unless a test registers a
// device and opens sessions with the simulator.
struct Credentials {
    std::string storeId = "kestrovatest";
    std::string storePassword = "kestrovatest@sim";
    // regId and encKey go together into ten of the thirteen exchanges; initiateSession,
    // getDeviceToken and validateTransaction do without them.
    std::string regId = "REG-1";
    std::string encKey = "ENC-1";
    // Read only by validateTransaction. The card payment records are built with loginSession
    // instead, so a test that opens sessions has to fill both.
    std::string sessionKey = "SESSION-KEY-1";
    std::string loginSession = "LOGIN-SESSION-1";
    // Serves checkLoginStatus and logoff, and also fills the token position for transact,
    // payWithSavedCard and deleteCard.
    std::string customerSession = "CUSTOMER-SESSION-1";
    std::string mobile = "01711000000";
    std::string otp = "123456";
};

// Sets nine fields, which correspond to the initiateSession key list without lang. A change to the
// fields sent from here needs the same change in that list.
inline GWProcessRequestModel sessionRecord(const Credentials& c) {
    GWProcessRequestModel r;
    r.storeID = c.storeId;
    r.storePasswd = c.storePassword;
    r.totalAmount = 1500;
    r.currency = "BDT";
    r.tranID = "TXN-1";
    r.productCategory = "goods";
    // The assignment runs right to left, so all three fields hold the same URL and the address
    // alone cannot tell success, failure and cancellation apart.
    r.successURL = r.failURL = r.cancelURL = K::Transaction::resultURL();
    return r;
}

inline PayWithCardOrSavedCardRequestModel newCardRecord(const Credentials& c, std::string token) {
    // The constructor is positional: its fifteen arguments follow the order of the transact keys
    // with lang left out. The tail therefore reads is_emi "0", three empty values for tenure, bank
    // and offer, is_offer "0" and need_json "1". Neighbours such as regId and encKey are both
    // strings, so swapping them would still compile.
    return PayWithCardOrSavedCardRequestModel(c.regId, c.encKey, std::move(token),
                                              "4111 1111 1111 1111", "12/39", "123", "Rahim Uddin",
                                              "false", c.loginSession, "0", "", "", "", "0", "1");
}

inline PayWithCardOrSavedCardRequestModel savedCardRecord(const Credentials& c,
                                                          std::string cardIndex) {
    // Twelve arguments instead of fifteen select the saved-card constructor. They follow the
    // payWithSavedCard keys without lang, so customerSession lands on token and "123" on card_cvv.
    return PayWithCardOrSavedCardRequestModel(c.regId, c.encKey, c.customerSession, "123",
                                              std::move(cardIndex), c.loginSession, "0", "", "", "",
                                              "0", "1");
}

// Leaves out lang although listKeys names it, so the rows expect the client to add that pair
// itself.
inline RequestPairs listParameters(const Credentials& c) {
    return {{"session_id", c.loginSession}, {"reg_id", c.regId}, {"enc_key", c.encKey}};
}

using Start = std::function<void(const Credentials&, const std::shared_ptr<Outcome>&)>;

// Rows are filled by position, so the field order here must match every initialiser in
// exchanges(). Swapping the two bools or two of the strings would compile and silently change what
// a row expects.
struct ExchangeCase {
    std::string operation;
    std::string path;
    std::string method;
    // Not the opposite of errorAlert: checkLoginStatus has both false, so neither flag can be
    // derived from the other.
    bool loader;
    bool errorAlert;  // without network: the error alert (else the plain alert)
    std::vector<std::string> keys;
    Start start;
};

// Returns a new vector on every call. Keep the result in a variable before holding a reference to
// a row, because the temporary is destroyed at the end of the full expression.
inline std::vector<ExchangeCase> exchanges() {
    const std::vector<std::string> verifyKeys = {"number", "reg_id",    "enc_key",
                                                 "otp",    "need_json", "lang"};
    // Shared by checkLoginStatus and logoff, which build identical records and differ in path,
    // loader and reply type.
    const std::vector<std::string> sessionKeys = {"reg_id", "enc_key", "cus_session", "need_json",
                                                  "lang"};
    const std::vector<std::string> listKeys = {"session_id", "reg_id", "enc_key", "lang"};
    return {
        {"initiateSession",
         kSessionPath,
         "POST",
         false,
         true,
         {"store_id", "store_passwd", "total_amount", "currency", "tran_id", "productCategory",
          "success_url", "fail_url", "cancel_url", "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             // This success callback receives the reply by value, so a lambda adapts it to
             // recordSuccess, which takes a shared pointer. It captures only the Outcome pointer,
             // by copy: the Outcome stays alive as long as the callback, and no reference to the
             // credentials is kept.
             APIRequest::initiateSession(
                 sessionRecord(c),
                 [o](GWProcessResponseModel reply) {
                     recordSuccess<GWProcessResponseModel>(o)(
                         std::make_shared<GWProcessResponseModel>(std::move(reply)));
                 },
                 recordFailure(o));
         }},
        {"getDeviceToken",
         customerPath("get_token"),
         "POST",
         false,
         true,
         {"osType", "deviceId", "deviceImei", "Model", "deviceManufa", "lang"},
         [](const Credentials&, const std::shared_ptr<Outcome>& o) {
             // Ignores the credentials and describes a fixed device; "DEVICE-1" fills both
             // deviceId and deviceImei.
             APIRequest::getDeviceToken(
                 GWDeviceTokenRequestModel("iOS", "DEVICE-1", "DEVICE-1", "iPhone 15", "Apple"),
                 recordSuccess<GWDeviceTokenResponseModel>(o), recordFailure(o));
         }},
        {"validateTransaction",
         kQueryPath,
         "GET",
         true,
         false,
         {"sessionkey", "store_id", "store_passwd", "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::validateTransaction(
                 TransactionQueryBySessionRequestModel(c.sessionKey, c.storeId, c.storePassword),
                 recordSuccess<TransactionQueryBySessionIdResponseModel>(o), recordFailure(o));
         }},
        {"sendCheckoutOTP",
         customerPath("send_checkout_otp"),
         "POST",
         true,
         false,
         {"phone", "reg_id", "enc_key", "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::sendCheckoutOTP(SendOTPRequestModel(c.mobile, c.regId, c.encKey),
                                         recordSuccess<SendOTPResponseModel>(o), recordFailure(o));
         }},
        {"resendCheckoutOTP",
         customerPath("resend_checkout_otp"),
         "POST",
         true,
         false,
         {"phone", "reg_id", "enc_key", "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::resendCheckoutOTP(SendOTPRequestModel(c.mobile, c.regId, c.encKey),
                                           recordSuccess<SendOTPResponseModel>(o),
                                           recordFailure(o));
         }},
        {"verifyCheckoutOTP", customerPath("verify_checkout_otp"), "POST", true, false, verifyKeys,
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             // Five arguments, with mobile and otp, select a different constructor from the
             // four-argument form used for login status and logoff.
             APIRequest::verifyCheckoutOTP(
                 VerifyOTPandLoginandLogoutRequestModel(c.mobile, c.regId, c.encKey, c.otp, "1"),
                 recordSuccess<VerifyOtpandLoginResponseModel>(o), recordFailure(o));
         }},
        {"checkLoginStatus", customerPath("login_status"), "POST", false, false, sessionKeys,
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::checkLoginStatus(
                 VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
                 recordSuccess<VerifyLoginSessionResponseModel>(o), recordFailure(o));
         }},
        {"logoff", customerPath("logoff"), "POST", true, false, sessionKeys,
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::logoff(
                 VerifyOTPandLoginandLogoutRequestModel(c.regId, c.encKey, c.customerSession, "1"),
                 recordSuccess<LogoutResponseModel>(o), recordFailure(o));
         }},
        {"transact",
         customerPath("transact"),
         "POST",
         true,
         false,
         {"reg_id", "enc_key", "token", "card_no", "expiry", "card_cvv", "name", "save",
          "session_key", "is_emi", "emi_tenure", "emi_bank_id", "offer_id", "is_offer", "need_json",
          "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::transact(newCardRecord(c, c.customerSession),
                                  recordSuccess<CardPaymentResponseModel>(o), recordFailure(o));
         }},
        {"payWithSavedCard",
         customerPath("payment/card_index"),
         "POST",
         true,
         false,
         {"reg_id", "enc_key", "token", "card_cvv", "cardindex", "session_key", "is_emi",
          "emi_tenure", "emi_bank_id", "offer_id", "is_offer", "need_json", "lang"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::payWithSavedCard(savedCardRecord(c, "1"),
                                          recordSuccess<CardPaymentResponseModel>(o),
                                          recordFailure(o));
         }},
        {"deleteCard",
         customerPath("delete_card"),
         "POST",
         true,
         false,
         {"reg_id", "enc_key", "lang", "token", "card_index"},
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             // Passes the language "en" in the record itself, which is why lang stands third in
             // this row's keys rather than last.
             APIRequest::deleteCard(
                 CardDeleteRequestModel(c.regId, c.encKey, "en", c.customerSession, "2"),
                 recordSuccess<CardDelyeResponseModel>(o), recordFailure(o));
         }},
        {"getEMIList", customerPath("get_emi"), "POST", false, true, listKeys,
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::getEMIList(listParameters(c), recordSuccess<EMIListResponseModel>(o),
                                    recordFailure(o));
         }},
        {"getOfferList", customerPath("get_offer"), "POST", false, true, listKeys,
         [](const Credentials& c, const std::shared_ptr<Outcome>& o) {
             APIRequest::getOfferList(listParameters(c), recordSuccess<OffersListResponseModel>(o),
                                      recordFailure(o));
         }},
    };
}

}  // namespace kestrova::gateway_test
