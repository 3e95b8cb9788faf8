#include "kestrova/gateway/APIRequest.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/gateway/ForgottenLogin.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"
#include "kestrova/platform/foundation/URLSession.h"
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

namespace {

// ---- Run mode ----

// The sandbox/live choice, made once per process at the first request that passes the
// reachability check. Requests start on the main thread; the lock only makes the one-time choice
// safe should that ever not hold.
struct RunModeLatch {
    std::mutex mutex;
    std::optional<bool> runsInTestMode;
};

RunModeLatch& runModeLatch() {
    static RunModeLatch latch;
    return latch;
}

[[noreturn]] void fatalError(const char* message) {
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

bool runsInTestMode() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    if (!latch.runsInTestMode) {
        // The start makes the VOLQ before the first request; a request without one is a broken
        // precondition of the library itself, not something a host or the gateway can cause.
        const std::shared_ptr<VOLQ> volq = dataHandler().volqObject;
        if (!volq)
            fatalError("Unexpectedly found nil while implicitly unwrapping an Optional value");
        latch.runsInTestMode = volq->shouldRunInTestMode;
    }
    return *latch.runsInTestMode;
}

// ---- Query text ----

// The ASCII letters and digits and - . _ ~ / ? pass; everything else is percent-encoded.
constexpr std::array<bool, 256> makeAllowedSet() {
    std::array<bool, 256> allowed{};
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (unsigned char c : std::string_view("-._~/?")) allowed[c] = true;
    return allowed;
}
constexpr std::array<bool, 256> urlQueryValueAllowed = makeAllowedSet();

void appendPercentEncoded(std::string& out, std::string_view bytes) {
    // Bytes that are not UTF-8 read as text first: each ill-formed sequence goes as U+FFFD.
    const std::string text = platform::validUTF8(bytes);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (urlQueryValueAllowed[c]) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

void appendPair(std::string& query, std::string_view key, std::string_view value) {
    if (!query.empty()) query += '&';
    appendPercentEncoded(query, key);
    query += '=';
    appendPercentEncoded(query, value);
}

// The query text of the pairs with "lang" set to the active language's code: a "lang" already
// there takes the code in its place (later ones are dropped), else it is added at the end. The
// pairs are read, not copied: the exchange keeps them for its failure line.
std::string queryWithLanguage(const std::optional<RequestPairs>& pairs) {
    const std::string_view code = languageCode(languageHandler().currentLanguage());
    std::string query;
    bool set = false;
    if (pairs) {
        for (const auto& [key, value] : *pairs) {
            if (key == "lang") {
                if (set) continue;
                set = true;
                appendPair(query, key, code);
            } else {
                appendPair(query, key, value);
            }
        }
    }
    if (!set) appendPair(query, "lang", code);
    return query;
}

// ---- Sending ----

enum class Method { GET, POST };

// What the exchange sent, shared with its failure line (nothing is copied or worked out for the
// line unless the exchange fails).
using Sent = std::shared_ptr<const std::optional<RequestPairs>>;

// The developer's line of one exchange, should it fail.
struct FailureLine {
    std::string path;
    Sent sent;

    void write(std::string why) const { ExchangeLog::exchangeFailed(path, sent, std::move(why)); }
    // A refusal's line, on the main queue (where the library's state is read).
    void write(Refusal refusal) const {
        platform::DispatchQueue::main().async(
            [path = path, sent = sent, refusal = std::move(refusal)] {
                ExchangeLog::forExchange(path, *sent).refused(refusal);
            });
    }
};

// A reply step of the library's own exchanges, which writes the exchange's failure line itself.
using Step = std::function<std::function<void()>(const platform::Data& bytes, int httpStatus,
                                                 const FailureLine& line)>;

// What an exchange holds while its request is in flight. The caller's callbacks are moved out of it
// into the one step posted to the main queue, so they are run and released there, never on the
// network side.
struct Exchange {
    FailureLine line;
    Step step;
    APIRequest::Failure failure;
    // The screens' turn the exchange was sent in (see KestrovaUIHandler::screensTurn).
    std::uint64_t turn = 0;
    // Its hold on the loader, taken and let go on the main queue.
    std::shared_ptr<QelLoader::Hold> loader;
};

// The request's end, on the network side: the reply is decoded here (off the main thread), then one
// step goes to the main queue that lets go of the loader, runs exactly one continuation (success or
// failure alike) while the screens' turn it was sent in lasts, and lets go of the callbacks.
void complete(const std::shared_ptr<Exchange>& shared, std::optional<platform::Data> data,
              std::optional<platform::HTTPURLResponse> response,
              std::optional<platform::URLError> error) {
    Exchange& exchange = *shared;
    std::function<void()> continuation;
    // A cancelled load was given up by the library itself (its screens closed): nothing failed.
    if (error && error->code != platform::URLError::Code::cancelled) {
        exchange.line.write(error->detail.empty()
                                ? error->localizedDescription
                                : error->localizedDescription + " (" + error->detail + ")");
    }
    if (!error && data && exchange.step) {
        continuation = exchange.step(*data, response ? response->statusCode : 0, exchange.line);
    } else if (exchange.failure) {
        std::string message =
            error ? error->localizedDescription : std::string("An unknown error occurred.");
        continuation = [failure = exchange.failure, message = std::move(message)] {
            failure(message);
        };
    }
    platform::DispatchQueue::main().async([shared, continuation = std::move(continuation),
                                           step = std::move(exchange.step),
                                           failure = std::move(exchange.failure)]() mutable {
        shared->loader.reset();
        if (continuation && shared->turn == uiHandler().screensTurn) continuation();
        continuation = nullptr;
        step = nullptr;
        failure = nullptr;
    });
}

std::shared_ptr<platform::URLSessionDataTask> send(Method method, K::BaseURL baseURL,
                                                   const std::string& path,
                                                   std::optional<RequestPairs> parameters,
                                                   Step step, APIRequest::Failure failure,
                                                   const APIRequest::NoInternet& noInternet,
                                                   bool showLoader) {
    if (!Util::isConnectedToNetwork()) {
        ExchangeLog::forExchange(path, parameters).failed("not sent: no network connection");
        if (noInternet) noInternet();
        return nullptr;
    }
    Sent sent = std::make_shared<const std::optional<RequestPairs>>(std::move(parameters));
    std::string address = (runsInTestMode() ? K::sandboxURL(baseURL) : K::liveURL(baseURL)) + path;
    const std::string query = queryWithLanguage(*sent);
    if (method == Method::GET) address += "?" + query;

    // The service addresses are checked when they are set, so this holds; should it not, nothing
    // is sent and no continuation runs.
    std::optional<platform::URL> url = platform::URL::make(address);
    if (!url) return nullptr;

    platform::URLRequest request(std::move(*url),
                                 platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    if (method == Method::GET) {
        request.httpMethod = "GET";
    } else {
        request.httpMethod = "POST";
        request.httpBody = query;
    }

    auto exchange =
        std::make_shared<Exchange>(Exchange{FailureLine{path, std::move(sent)}, std::move(step),
                                            std::move(failure), uiHandler().screensTurn, nullptr});
    if (showLoader) {
        platform::DispatchQueue::main().async([exchange] {
            if (exchange->turn == uiHandler().screensTurn) exchange->loader = QelLoader::hold();
        });
    }
    auto task = platform::URLSession::shared().dataTask(
        std::move(request), [exchange](std::optional<platform::Data> data,
                                       std::optional<platform::HTTPURLResponse> response,
                                       std::optional<platform::URLError> error) {
            complete(exchange, std::move(data), std::move(response), std::move(error));
        });
    task->resume();
    return task;
}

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
std::optional<std::string> overlongSecretOf(const GWProcessResponseModel& r) {
    if (auto key = overlong("session key", r.sessionkey)) return key;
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
template <class Reply, class Handed>
Step decodingStep(std::function<void(Handed)> success, APIRequest::Failure failure,
                  std::optional<CarriedLogin> login = std::nullopt) {
    // The step runs once per exchange, so the callbacks move on into the continuation: a copy of
    // one copied everything it holds on the network thread.
    return [success = std::move(success), failure = std::move(failure), login = std::move(login)](
               const platform::Data& bytes, int httpStatus,
               const FailureLine& line) mutable -> std::function<void()> {
        platform::JSONDecoded<Reply> decoded = platform::JSONDecoder::decode<Reply>(bytes);
        const bool httpSuccess = httpStatus >= 200 && httpStatus <= 299;
        std::optional<Refusal> forgotten;  // the refusal, should the login be kept
        std::optional<std::string> overlongSecret;
        bool askAboutLogin = false;
        if (decoded.ok()) overlongSecret = overlongSecretOf(*decoded.value);
        if (!decoded.ok()) {
            line.write(APIRequest::unreadableReplyReason(httpStatus, decoded.error));
        } else if (overlongSecret) {
            line.write("unreadable reply (" + *overlongSecret + ")");
        } else if (std::optional<Refusal> refused = refusalOf(*decoded.value)) {
            const bool failed = login && httpSuccess && saysFail(*decoded.value);
            if (failed && login->asked) {
                forgotten = std::move(*refused);
            } else {
                line.write(std::move(*refused));
                askAboutLogin = failed;
            }
        }
        if (decoded.ok() && !overlongSecret) {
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
        // A reply that hands an over-long secret fails as one that cannot be read.
        return [failure = std::move(failure), message = decoded.localizedDescription()] {
            failure(message);
        };
    };
}

APIRequest::NoInternet errorAlert() {
    return [] { APIRequest::showNoInternetMessage(); };
}
APIRequest::NoInternet plainAlert() {
    return [] { APIRequest::showNoInternetAlert(); };
}

// One customer-service exchange: a POST on the customer service's base.
template <class Reply>
void customerExchange(const char* path, std::optional<RequestPairs> parameters,
                      APIRequest::Success<Reply> success, APIRequest::Failure failure,
                      APIRequest::NoInternet noInternet, bool showLoader,
                      LoginUse loginUse = LoginUse::none) {
    std::optional<CarriedLogin> login = carriedLogin(parameters, loginUse);
    auto step = decodingStep<Reply>(std::move(success), failure, std::move(login));
    send(Method::POST, K::BaseURL::Customer, path, std::move(parameters), std::move(step),
         std::move(failure), noInternet, showLoader);
}

// After a refusal of an exchange that carried the login, whatever its words and language: the
// gateway is asked once whether it still knows the login, and its answer decides as at the start
// (the check's "fail" drops the login; "success", or no answer at all, keeps it). Then `then`
// hands the refusal to its caller, who finds the login as the gateway left it. The loader stays up
// from the refusal to that point, so the customer acts on neither state in between. Nothing is
// sent again.
void checkLoginAfterRefusal(const std::string& session, std::function<void()> then) {
    KestrovaDataHandler& data = dataHandler();
    // A login made while the refused request was out is another one: nothing to ask about.
    if (data.customerSession() != session) {
        then();
        return;
    }
    // One of the three ends runs, once: a reply, a failure, or no network (nothing sent).
    auto end = std::make_shared<std::function<void()>>(
        [then = std::move(then), hold = QelLoader::hold()]() mutable {
            hold.reset();
            then();
        });
    const VerifyOTPandLoginandLogoutRequestModel request(
        data.registrationId().value_or(""), data.encryptionKey().value_or(""), session, "1");
    customerExchange<VerifyLoginSessionResponseModel>(
        "login_status", APIRequest::encodeToDictionary(request),
        [end](std::shared_ptr<VerifyLoginSessionResponseModel>) { (*end)(); },
        [end](std::optional<std::string>) { (*end)(); }, [end] { (*end)(); }, false,
        LoginUse::asked);
}

}  // namespace

std::optional<bool> APIRequest::testModeChosen() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    return latch.runsInTestMode;
}

// ---- Testing ----

std::optional<bool> runModeLatchForTesting() {
    return APIRequest::testModeChosen();
}

void resetRunModeLatchForTesting() {
    RunModeLatch& latch = runModeLatch();
    std::lock_guard lock(latch.mutex);
    latch.runsInTestMode.reset();
}

// ---- Transport ----

namespace {

// A caller's reply step, which writes no failure line of its own.
Step withoutLine(APIRequest::ReplyStep step) {
    if (!step) return nullptr;
    return [step = std::move(step)](const platform::Data& bytes, int httpStatus,
                                    const FailureLine&) { return step(bytes, httpStatus); };
}

}  // namespace

std::string APIRequest::unreadableReplyReason(int httpStatus, const std::string& decoderError) {
    return httpStatus != 0 && (httpStatus < 200 || httpStatus > 299)
               ? "HTTP status " + std::to_string(httpStatus)
               : "unreadable reply (" + decoderError + ")";
}

std::shared_ptr<platform::URLSessionDataTask> APIRequest::getRequest(
    K::BaseURL baseURL, const std::string& path, std::optional<RequestPairs> parameters,
    ReplyStep step, Failure failure, NoInternet noInternet, bool showLoader) {
    return send(Method::GET, baseURL, path, std::move(parameters), withoutLine(std::move(step)),
                std::move(failure), noInternet, showLoader);
}

void APIRequest::postRequest(K::BaseURL baseURL, const std::string& path,
                             std::optional<RequestPairs> parameters, ReplyStep step,
                             Failure failure, NoInternet noInternet, bool showLoader) {
    send(Method::POST, baseURL, path, std::move(parameters), withoutLine(std::move(step)),
         std::move(failure), noInternet, showLoader);
}

std::string APIRequest::queryString(const RequestPairs& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) appendPair(query, key, value);
    return query;
}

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
    auto step = decodingStep<GWProcessResponseModel>(std::move(success), failure);
    send(Method::POST, K::BaseURL::SDKInit, "sdk.php", std::move(pairs), std::move(step),
         std::move(failure), errorAlert(), false);
}

void APIRequest::getDeviceToken(const GWDeviceTokenRequestModel& request,
                                Success<GWDeviceTokenResponseModel> success, Failure failure) {
    std::optional<RequestPairs> pairs = encodeToDictionary(request);
    auto step = decodingStep<GWDeviceTokenResponseModel>(std::move(success), failure);
    send(Method::POST, K::BaseURL::Customer, "get_token", std::move(pairs), std::move(step),
         std::move(failure), errorAlert(), false);
}

// ---- The customer service ----

void APIRequest::sendCheckoutOTP(const SendOTPRequestModel& request,
                                 Success<SendOTPResponseModel> success, Failure failure) {
    customerExchange<SendOTPResponseModel>("send_checkout_otp", encodeToDictionary(request),
                                           std::move(success), std::move(failure), plainAlert(),
                                           true);
}

void APIRequest::resendCheckoutOTP(const SendOTPRequestModel& request,
                                   Success<SendOTPResponseModel> success, Failure failure) {
    customerExchange<SendOTPResponseModel>("resend_checkout_otp", encodeToDictionary(request),
                                           std::move(success), std::move(failure), plainAlert(),
                                           true);
}

void APIRequest::verifyCheckoutOTP(const VerifyOTPandLoginandLogoutRequestModel& request,
                                   Success<VerifyOtpandLoginResponseModel> success,
                                   Failure failure) {
    customerExchange<VerifyOtpandLoginResponseModel>(
        "verify_checkout_otp", encodeToDictionary(request), std::move(success), std::move(failure),
        plainAlert(), true);
}

void APIRequest::checkLoginStatus(const VerifyOTPandLoginandLogoutRequestModel& request,
                                  Success<VerifyLoginSessionResponseModel> success,
                                  Failure failure) {
    customerExchange<VerifyLoginSessionResponseModel>("login_status", encodeToDictionary(request),
                                                      std::move(success), std::move(failure),
                                                      plainAlert(), false, LoginUse::asked);
}

void APIRequest::logoff(const VerifyOTPandLoginandLogoutRequestModel& request,
                        Success<LogoutResponseModel> success, Failure failure) {
    customerExchange<LogoutResponseModel>("logoff", encodeToDictionary(request), std::move(success),
                                          std::move(failure), plainAlert(), true,
                                          LoginUse::carried);
}

void APIRequest::transact(const PayWithCardOrSavedCardRequestModel& request,
                          Success<CardPaymentResponseModel> success, Failure failure) {
    customerExchange<CardPaymentResponseModel>("transact", encodeToDictionary(request),
                                               std::move(success), std::move(failure), plainAlert(),
                                               true, LoginUse::carried);
}

void APIRequest::payWithSavedCard(const PayWithCardOrSavedCardRequestModel& request,
                                  Success<CardPaymentResponseModel> success, Failure failure) {
    customerExchange<CardPaymentResponseModel>("payment/card_index", encodeToDictionary(request),
                                               std::move(success), std::move(failure), plainAlert(),
                                               true, LoginUse::carried);
}

void APIRequest::deleteCard(const CardDeleteRequestModel& request,
                            Success<CardDelyeResponseModel> success, Failure failure) {
    // Its transport errors reach the failure continuation like every other exchange's.
    customerExchange<CardDelyeResponseModel>("delete_card", encodeToDictionary(request),
                                             std::move(success), std::move(failure), plainAlert(),
                                             true, LoginUse::carried);
}

void APIRequest::getEMIList(const RequestPairs& parameters, Success<EMIListResponseModel> success,
                            Failure failure) {
    customerExchange<EMIListResponseModel>("get_emi", parameters, std::move(success),
                                           std::move(failure), errorAlert(), false);
}

void APIRequest::getOfferList(const RequestPairs& parameters,
                              Success<OffersListResponseModel> success, Failure failure) {
    customerExchange<OffersListResponseModel>("get_offer", parameters, std::move(success),
                                              std::move(failure), errorAlert(), false);
}

}  // namespace kestrova
