#include "kestrova/gateway/APIRequest.h"

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequestTransport.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/gateway/ForgottenLogin.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UINavigationController.h"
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

namespace kestrova {

using namespace exchange_transport;

namespace {

// ---- Reply decoding ----

void checkLoginAfterRefusal(const std::string& session, std::function<void()> then);

template <class Reply, class Handed>
Handed handedOver(Reply&& reply) {
    if constexpr (std::is_same_v<Handed, std::shared_ptr<Reply>>) {
        return std::make_shared<Reply>(std::move(reply));
    } else {
        return std::move(reply);
    }
}

// Why the gateway turned the request down, when its reply says so: a status other than "success"
// (in any letter case), with the reply's own reason. Only for the developer's line: the callers
// judge the reply themselves.
std::optional<Refusal> refusal(const std::optional<std::string>& status,
                               const std::optional<std::string>& reason, const char* what) {
    if (status && platform::lowercased(*status) == "success") return std::nullopt;
    return Refusal{std::string("the gateway refused ") + what, status, reason};
}

// The device token's reply and the transaction query's carry no refusal of their own: the
// query's status is the payment's, which the host judges.
template <class Reply>
std::optional<Refusal> refusalOf(const Reply&) {
    return std::nullopt;
}
std::optional<Refusal> refusalOf(const GWProcessResponseModel& r) {
    return refusal(r.status, r.failedreason, "to open the session");
}
// The one-time password's send counts every status but "fail" as sent, as the card screen does.
std::optional<Refusal> refusalOf(const SendOTPResponseModel& r) {
    if (!r.status || platform::lowercased(*r.status) != "fail") return std::nullopt;
    return refusal(r.status, r.message, "the request");
}
template <class Reply>
requires requires(const Reply& r) {
    r.status;
    r.message;
}
std::optional<Refusal> refusalOf(const Reply& r) {
    return refusal(r.status, r.message, "the request");
}

// The secret a reply hands the library that is longer than it takes, named for the developer's
// line. The library keeps these and sends them back: a bound on them bounds every later request
// and line, whatever the gateway sends.
std::optional<std::string> overlong(const char* name, const std::optional<std::string>& value) {
    if (!value || value->size() <= APIRequest::maxHandedSecretBytes) return std::nullopt;
    return std::string("the ") + name + " it hands is " + std::to_string(value->size()) +
           " bytes long, over the " + std::to_string(APIRequest::maxHandedSecretBytes) + " taken";
}
template <class Reply>
std::optional<std::string> overlongSecretOf(const Reply&) {
    return std::nullopt;
}
// (The session key's bound is what the check of the payment's result can send: sessionKeyCheck.)
std::optional<std::string> overlongSecretOf(const GWProcessResponseModel& r) {
    return overlong("login session", r.loginTransSession);
}
std::optional<std::string> overlongSecretOf(const GWDeviceTokenResponseModel& r) {
    if (!r.gwDeviceData) return std::nullopt;
    if (auto id = overlong("device registration", r.gwDeviceData->regId)) return id;
    return overlong("encryption key", r.gwDeviceData->encKey);
}
std::optional<std::string> overlongSecretOf(const VerifyOtpandLoginResponseModel& r) {
    if (!r.data || !r.data->data) return std::nullopt;
    return overlong("customer session", r.data->data->custSession);
}

// Why a value of a reply is refused although the reply decodes (for the developer's line), judged
// on the network side; none to take it.
template <class Reply>
using ValueCheck = std::function<std::optional<std::string>(const Reply&)>;

// The session key, judged by the request that must carry it: the check of the payment's result
// sends it in the query of its GET, beside everything else that check sends, whose request line
// without the key is `lineWithoutKey` bytes. A key that would make that line longer than servers
// take could never be sent: the start ends here, before anything can be paid in the session.
ValueCheck<GWProcessResponseModel> sessionKeyCheck(std::size_t lineWithoutKey) {
    return [lineWithoutKey](const GWProcessResponseModel& r) -> std::optional<std::string> {
        const std::string_view key = r.sessionkey ? std::string_view(*r.sessionkey) : "";
        const std::size_t line = lineWithoutKey + percentEncodedBytes(key);
        if (line <= APIRequest::maxRequestLineBytes) return std::nullopt;
        return "the session key it hands (" + std::to_string(key.size()) +
               " bytes) cannot be sent back: the result check's request line would be " +
               std::to_string(line) + " bytes, over the " +
               std::to_string(APIRequest::maxRequestLineBytes) + " that servers take";
    };
}

// The exchange's own reply step: decodes the bytes as `Reply` on the network side and returns the
// continuation that hands the record, or the decoding error's description, over on the main queue.
// A reply that does not decode is logged for the developer, by its HTTP status when that is not a
// success (its body is then the server's error page), else by what the decoder found; a reply
// that refuses the request is logged with the gateway's reason. The customer may see the failure
// text: it is the platform's sentence, never the decoder's account.
// With a login, a refusal ("fail", with an HTTP success status: an error page or a reply that
// cannot be read proves nothing about the login) is looked at before the caller hears of it: the
// login check's drops the login at once; any other exchange's is followed by one login check
// (`checkLoginAfterRefusal`), and the caller hears of the refusal once that has answered.
// A reply that hands a value the library cannot take (an over-long secret, or one `valueCheck`
// refuses) fails as one that cannot be read, with its line.
template <class Reply, class Handed>
Step decodingStep(std::function<void(Handed)> success, APIRequest::Failure failure,
                  std::optional<CarriedLogin> login = std::nullopt,
                  ValueCheck<Reply> valueCheck = nullptr) {
    // The step runs once per exchange, so the callbacks move on into the continuation: a copy of
    // one copied everything it holds on the network thread.
    return [success = std::move(success), failure = std::move(failure), login = std::move(login),
            valueCheck = std::move(valueCheck)](const platform::Data& bytes, int httpStatus,
                                                const FailureLine& line) mutable
           -> std::function<void()> {
        platform::JSONDecoded<Reply> decoded = platform::JSONDecoder::decode<Reply>(bytes);
        const bool httpSuccess = httpStatus >= 200 && httpStatus <= 299;
        std::optional<Refusal> forgotten;  // the refusal, should the login be kept
        std::optional<std::string> refusedValue;  // why a value of the reply is not taken
        bool askAboutLogin = false;
        if (decoded.ok()) {
            if (auto secret = overlongSecretOf(*decoded.value)) {
                refusedValue = "unreadable reply (" + *secret + ")";
            } else if (valueCheck) {
                refusedValue = valueCheck(*decoded.value);
            }
        }
        if (!decoded.ok()) {
            line.write(APIRequest::unreadableReplyReason(httpStatus, decoded.error));
        } else if (refusedValue) {
            line.write(*refusedValue);
        } else if (std::optional<Refusal> refused = refusalOf(*decoded.value)) {
            const bool failed = login && httpSuccess && saysFail(*decoded.value);
            if (failed && login->asked) {
                forgotten = std::move(*refused);
            } else {
                line.write(std::move(*refused));
                askAboutLogin = failed;
            }
        }
        if (decoded.ok() && !refusedValue) {
            if (!success) return nullptr;
            std::function<void()> handOver =
                [success = std::move(success),
                 reply = handedOver<Reply, Handed>(std::move(*decoded.value))]() mutable {
                    success(std::move(reply));
                };
            if (forgotten) {
                // The line is made on the main thread, where the library's secrets are read.
                return [session = login->session, line, refusal = std::move(*forgotten),
                        handOver = std::move(handOver)] {
                    dropForgottenLogin(session, ExchangeLog::forExchange(line.path, *line.sent),
                                       refusal);
                    handOver();
                };
            }
            if (askAboutLogin) {
                return [session = login->session, handOver = std::move(handOver)]() mutable {
                    checkLoginAfterRefusal(session, std::move(handOver));
                };
            }
            return handOver;
        }
        if (!failure) return nullptr;
        // A reply that hands a value the library cannot take fails as one that cannot be read. The
        // decoder's account went to the developer's line; the customer reads the library's sentence.
        return [failure = std::move(failure)] { failure(localized(unreadableReplyText)); };
    };
}

APIRequest::NoInternet errorAlert() {
    return [] { APIRequest::showNoInternetMessage(); };
}
APIRequest::NoInternet plainAlert() {
    return [] { APIRequest::showNoInternetAlert(); };
}

// What the customer waits under: the loader with its sentence, or nothing (the start's exchanges,
// under "Please Wait"), and for how long.
Waiting loader(const TextPair& sentence) {
    return Waiting{.showLoader = true, .sentence = &sentence};
}
const Waiting kStartsWait{.boundSeconds = APIRequest::kStartExchangeSeconds};

// One customer-service exchange: a POST on the customer service's base.
template <class Reply>
void customerExchange(const char* path, std::optional<RequestPairs> parameters,
                      APIRequest::Success<Reply> success, APIRequest::Failure failure,
                      APIRequest::NoInternet noInternet, const Waiting& waiting,
                      LoginUse loginUse = LoginUse::none) {
    std::optional<CarriedLogin> login = carriedLogin(parameters, loginUse);
    auto step = decodingStep<Reply>(std::move(success), failure, std::move(login));
    send(Method::POST, K::BaseURL::Customer, path, std::move(parameters), std::move(step),
         std::move(failure), noInternet, waiting);
}

// After a refusal of an exchange that carried the login, whatever its words and language: the
// gateway is asked once whether it still knows the login, and its answer decides as at the start
// (the check's "fail" drops the login; "success", or no answer at all, keeps it). Then `then`
// hands the refusal to its caller, who finds the login as the gateway left it. The loader stays up
// from the refusal to that point, so the customer acts on neither state in between, and says what
// it waits for; the check waits for its answer `kLoginCheckAfterRefusalSeconds` at most. Nothing
// is sent again.
void checkLoginAfterRefusal(const std::string& session, std::function<void()> then) {
    KestrovaDataHandler& data = dataHandler();
    // A login made while the refused request was out is another one: nothing to ask about.
    if (data.currentLogin() != session) {
        then();
        return;
    }
    // One of the three ends runs, once: a reply, a failure (its time-out among them), or no
    // network (nothing sent).
    auto end = std::make_shared<std::function<void()>>(
        [then = std::move(then), hold = QelLoader::hold(localized(checkingLoginText))]() mutable {
            hold.reset();
            then();
        });
    const VerifyOTPandLoginandLogoutRequestModel request(
        data.registrationId().value_or(""), data.encryptionKey().value_or(""), session, "1");
    customerExchange<VerifyLoginSessionResponseModel>(
        "login_status", APIRequest::encodeToDictionary(request),
        [end](std::shared_ptr<VerifyLoginSessionResponseModel>) { (*end)(); },
        [end](std::optional<std::string>) { (*end)(); }, [end] { (*end)(); },
        Waiting{.boundSeconds = APIRequest::kLoginCheckAfterRefusalSeconds}, LoginUse::asked);
}

}  // namespace

namespace {

// Shows an alert on the library's navigation controller. The start-up chain's first exchange
// runs while that controller is still being put on screen, when an alert would be refused and
// leave the customer on the splash screen with no way out; then the alert waits one turn of the
// main queue, by which the controller is in its window. Without a navigation controller (no
// start) there is nothing to show it on.
void showOnLibraryScreens(std::function<void(platform::UIViewController&)> show) {
    auto navigation = uiHandler().mainNavigationController;
    if (!navigation) return;
    auto view = navigation->viewIfLoaded();
    if (view && view->window()) {
        show(*navigation);
        return;
    }
    platform::DispatchQueue::main().async(
        [weak = std::weak_ptr<platform::UIViewController>(navigation), show = std::move(show)] {
            if (auto n = weak.lock()) show(*n);
        });
}

}  // namespace

void APIRequest::showNoInternetMessage() {
    showOnLibraryScreens([](platform::UIViewController& on) {
        Util::showErrorAlert(localized(pleaseCheckYourInternetConnectionText), on);
    });
}

void APIRequest::showNoInternetAlert() {
    showOnLibraryScreens([](platform::UIViewController& on) {
        showAlert(on, std::string("\u26A0\uFE0F"),
                  localized(pleaseCheckYourInternetConnectionText));
    });
}

// ---- The session exchanges ----

void APIRequest::initiateSession(const GWProcessRequestModel& request,
                                 std::function<void(GWProcessResponseModel)> success,
                                 Failure failure) {
    // A record that cannot be written (an amount that is not a finite number) sends "lang" alone.
    std::optional<RequestPairs> pairs = encodeToDictionary(request);
    // The check of the payment's result sends the store's id and password with the session key:
    // its line without the key is measured here, where they are read (the reply is judged off the
    // main thread). Should they leave it no room, no session is opened.
    const std::size_t checkLineWithoutKey =
        transactionQueryRequestLineBytes(transactionQueryRequest(""));
    if (checkLineWithoutKey > maxRequestLineBytes) {
        ExchangeLog::forExchange("sdk.php", pairs)
            .failed("not sent: the store's id and password alone make the result check's request "
                    "line " +
                    std::to_string(checkLineWithoutKey) + " bytes, over the " +
                    std::to_string(maxRequestLineBytes) + " that servers take");
        platform::DispatchQueue::main().async([failure = std::move(failure)] {
            if (failure) failure(localized(unknownErrorText));
        });
        return;
    }
    auto step = decodingStep<GWProcessResponseModel>(std::move(success), failure, std::nullopt,
                                                     sessionKeyCheck(checkLineWithoutKey));
    send(Method::POST, K::BaseURL::SDKInit, "sdk.php", std::move(pairs), std::move(step),
         std::move(failure), errorAlert(), kStartsWait);
}

TransactionQueryBySessionRequestModel APIRequest::transactionQueryRequest(std::string sessionKey) {
    std::string storeId;
    std::string storePassword;
    if (const auto& info = dataHandler().integrationInformation) {
        storeId = info->storeID;
        storePassword = info->storePassword;
    }
    return TransactionQueryBySessionRequestModel(std::move(sessionKey), std::move(storeId),
                                                 std::move(storePassword));
}

void APIRequest::getDeviceToken(const GWDeviceTokenRequestModel& request,
                                Success<GWDeviceTokenResponseModel> success, Failure failure) {
    std::optional<RequestPairs> pairs = encodeToDictionary(request);
    auto step = decodingStep<GWDeviceTokenResponseModel>(std::move(success), failure);
    send(Method::POST, K::BaseURL::Customer, "get_token", std::move(pairs), std::move(step),
         std::move(failure), errorAlert(), kStartsWait);
}

// ---- The customer service ----

void APIRequest::sendCheckoutOTP(const SendOTPRequestModel& request,
                                 Success<SendOTPResponseModel> success, Failure failure) {
    customerExchange<SendOTPResponseModel>("send_checkout_otp", encodeToDictionary(request),
                                           std::move(success), std::move(failure), plainAlert(),
                                           loader(sendingOTPText));
}

void APIRequest::resendCheckoutOTP(const SendOTPRequestModel& request,
                                   Success<SendOTPResponseModel> success, Failure failure) {
    customerExchange<SendOTPResponseModel>("resend_checkout_otp", encodeToDictionary(request),
                                           std::move(success), std::move(failure), plainAlert(),
                                           loader(sendingOTPText));
}

void APIRequest::verifyCheckoutOTP(const VerifyOTPandLoginandLogoutRequestModel& request,
                                   Success<VerifyOtpandLoginResponseModel> success,
                                   Failure failure) {
    customerExchange<VerifyOtpandLoginResponseModel>(
        "verify_checkout_otp", encodeToDictionary(request), std::move(success), std::move(failure),
        plainAlert(), loader(checkingOTPText));
}

void APIRequest::checkLoginStatus(const VerifyOTPandLoginandLogoutRequestModel& request,
                                  Success<VerifyLoginSessionResponseModel> success,
                                  Failure failure) {
    customerExchange<VerifyLoginSessionResponseModel>("login_status", encodeToDictionary(request),
                                                      std::move(success), std::move(failure),
                                                      plainAlert(), kStartsWait, LoginUse::asked);
}

void APIRequest::logoff(const VerifyOTPandLoginandLogoutRequestModel& request,
                        Success<LogoutResponseModel> success, Failure failure) {
    customerExchange<LogoutResponseModel>("logoff", encodeToDictionary(request), std::move(success),
                                          std::move(failure), plainAlert(), loader(loggingOutText),
                                          LoginUse::carried);
}

void APIRequest::transact(const PayWithCardOrSavedCardRequestModel& request,
                          Success<CardPaymentResponseModel> success, Failure failure) {
    customerExchange<CardPaymentResponseModel>("transact", encodeToDictionary(request),
                                               std::move(success), std::move(failure), plainAlert(),
                                               loader(processingCardPaymentText),
                                               LoginUse::carried);
}

void APIRequest::payWithSavedCard(const PayWithCardOrSavedCardRequestModel& request,
                                  Success<CardPaymentResponseModel> success, Failure failure) {
    customerExchange<CardPaymentResponseModel>("payment/card_index", encodeToDictionary(request),
                                               std::move(success), std::move(failure), plainAlert(),
                                               loader(processingCardPaymentText),
                                               LoginUse::carried);
}

void APIRequest::deleteCard(const CardDeleteRequestModel& request,
                            Success<CardDelyeResponseModel> success, Failure failure) {
    // Its transport errors reach the failure continuation like every other exchange's.
    customerExchange<CardDelyeResponseModel>("delete_card", encodeToDictionary(request),
                                             std::move(success), std::move(failure), plainAlert(),
                                             loader(removingCardText), LoginUse::carried);
}

void APIRequest::getEMIList(const RequestPairs& parameters, Success<EMIListResponseModel> success,
                            Failure failure) {
    customerExchange<EMIListResponseModel>("get_emi", parameters, std::move(success),
                                           std::move(failure), errorAlert(), kStartsWait);
}

void APIRequest::getOfferList(const RequestPairs& parameters,
                              Success<OffersListResponseModel> success, Failure failure) {
    customerExchange<OffersListResponseModel>("get_offer", parameters, std::move(success),
                                              std::move(failure), errorAlert(), kStartsWait);
}

}  // namespace kestrova
