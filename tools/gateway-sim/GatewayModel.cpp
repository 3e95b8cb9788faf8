/*
 * Plays a payment gateway in memory: it opens sessions for a store, answers the store's query
 * about them and serves the checkout pages in between. A request enters through handle, which
 * takes mutex_ and passes it to route, and route picks a handler by path and host. openSession
 * adds to sessions_, checkoutPage records the payment and status there, and queryTransaction
 * reports them, so a session has to be opened before the other two can find it. Handlers and
 * private helpers rely on the lock already being held, while the public accessors take it
 * themselves, so a handler must not call those accessors.
 */
#include "gateway-sim/GatewayModel.h"

#include <algorithm>
#include <stdexcept>

#include "gateway-sim/ModelSupport.h"

namespace gateway_sim::detail {

namespace {

// The trailing slash is part of each prefix: route appends a script name to it or cuts the prefix
// off by its length.
constexpr const char* kSessionBase = "/gwprocess/v4/";
constexpr const char* kCustomerBase = "/securepay/api.php/";
constexpr const char* kQueryBase = "/validator/api/";
constexpr const char* kPagesBase = "/gw/";

// What the transaction query says of a session that nobody has paid (or cancelled) on the
// gateway's page yet: never "VALID", so a host that asks too early is not told it was paid.
constexpr const char* kNotAttempted = "UNATTEMPTED";

// A tiny PNG (2×2, one colour) served for every logo, banner and offer image.
const unsigned char kImage[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
    0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xD0,
    0x6B, 0x3B, 0x08, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x26, 0x8E, 0x05, 0xD5, 0xEE, 0xFD, 0x7F,
    0x0F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

bool startsWith(const std::string& text, const char* prefix) {
    // With a start position of 0, rfind can only match at the beginning, so a long path is not
    // searched through.
    return text.rfind(prefix, 0) == 0;
}

// The page a payment's link leads to: a sentence and a redirect to `next`.
ServiceReply redirectPage(const char* sentence, const std::string& next) {
    ServiceReply reply = htmlReply(
        std::string("<!DOCTYPE html><html><head><title>Payment</title></head><body><p>") +
            sentence + "</p><p><a href=\"" + htmlEscape(next) + "\">Continue</a></p></body></html>",
        302);
    // The header takes the address as it is, while the link in the body needs it HTML-escaped.
    reply.location = next;
    return reply;
}

// The sandbox host serves the session, query and customer services together; the live side splits
// them between two hosts. Asking the wrong live host ends in notFound.
bool servesSessionAndQuery(Host host) {
    return host == Host::Sandbox || host == Host::LivePayment;
}
bool servesCustomer(Host host) {
    return host == Host::Sandbox || host == Host::LiveCustomer;
}

// openSession walks this list in order, so when several keys are missing the refusal names the
// first one here.
const char* const kRequiredSessionKeys[] = {"total_amount",    "currency",    "tran_id",
                                            "productCategory", "success_url", "fail_url",
                                            "cancel_url"};

std::string upper(std::string text) {
    // The lambda takes unsigned char because toupper has undefined behaviour for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// The registration key is drawn once per model and lies outside config_, so setConfig and
// configure leave it unchanged.
GatewayModel::GatewayModel(SimulatorConfig config)
    : config_(std::move(config)), ownRegistrationKey_(randomHex(64, false)) {}

// Returns a copy made under the lock, so the caller can read it while requests go on changing
// config_.
SimulatorConfig GatewayModel::config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

// Replaces the customers along with the settings, since they live in config_. Open sessions are
// kept.
void GatewayModel::setConfig(SimulatorConfig config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = std::move(config);
}

// The edit runs with mutex_ held, so it is atomic with respect to requests. It must not call this
// model's public methods: the mutex is not recursive, and they would lock it again.
void GatewayModel::configure(const std::function<void(SimulatorConfig&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    edit(config_);
}

// One lock covers the whole request, so handlers see a configuration and session list that do not
// change under them. When a pages base is configured it replaces the request's own, on a copy
// because the request is const; the links built by the handlers then use the outer address.
ServiceReply GatewayModel::handle(const ServiceRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (config_.pagesBase.empty()) return route(request);
    ServiceRequest behindProxy = request;
    behindProxy.pagesBase = config_.pagesBase;
    return route(behindProxy);
}

// Prefix and host are tested together, so a known path on a host that does not serve it falls
// through to the final notFound. Within a service the path is settled before the method: an
// unknown path is notFound whatever the method, and a known one with the wrong method is
// methodNotAllowed.
ServiceReply GatewayModel::route(const ServiceRequest& request) {
    const std::string& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (startsWith(path, kSessionBase) && servesSessionAndQuery(request.host)) {
        if (path == std::string(kSessionBase) + "sdk.php")
            return post ? openSession(request) : methodNotAllowed();
        return notFound();
    }
    if (startsWith(path, kQueryBase) && servesSessionAndQuery(request.host)) {
        if (path == std::string(kQueryBase) + "merchantTransIDvalidationAPI.php") {
            return get ? queryTransaction(request) : methodNotAllowed();
        }
        return notFound();
    }
    if (startsWith(path, kCustomerBase) && servesCustomer(request.host)) {
        // What remains may itself hold a slash: "/securepay/api.php/payment/card_index" leaves
        // "payment/card_index", which is a key of the table as it stands.
        const std::string operation = path.substr(std::string(kCustomerBase).size());
        using Handler = ServiceReply (GatewayModel::*)(const ServiceRequest&);
        // Built on the first call and shared by all models; that works because it holds member
        // pointers, which are bound to this model only at the call below.
        static const std::map<std::string, Handler> operations = {
            {"get_token", &GatewayModel::registerDeviceRequest},
            {"verify_checkout_otp", &GatewayModel::verifyCode},
            {"login_status", &GatewayModel::loginStatus},
            {"logoff", &GatewayModel::logoff},
            {"delete_card", &GatewayModel::deleteCard},
            {"transact", &GatewayModel::payWithNewCard},
            {"payment/card_index", &GatewayModel::payWithSavedCard},
            {"get_emi", &GatewayModel::emiList},
            {"get_offer", &GatewayModel::offerList},
        };
        // These two share one handler that takes an extra flag for a resend, so they do not fit
        // the table's signature.
        if (operation == "send_checkout_otp" || operation == "resend_checkout_otp") {
            return post ? sendCode(request, operation == "resend_checkout_otp")
                        : methodNotAllowed();
        }
        const auto it = operations.find(operation);
        if (it == operations.end()) return notFound();
        return post ? (this->*(it->second))(request) : methodNotAllowed();
    }
    // The pages are served on the live payment host only, and apart from the images they accept
    // any method, since checkoutPage can be reached by a link or by a form.
    if (startsWith(path, kPagesBase) && request.host == Host::LivePayment) {
        if (path == "/gw/apps/result.php") return resultPage();
        if (path == "/gw/apps/checkout.php") return checkoutPage(request);
        if (path == "/gw/apps/faq.php") return infoPage("Frequently asked questions");
        if (path == "/gw/apps/terms.php") return infoPage("Terms and conditions");
        if (path == "/gw/apps/info.php") return infoPage("About this payment");
        // "/gw/images/" has 11 characters and ".png" has 4, so a length above 15 demands at least
        // one character of name between them. It also keeps the subtraction in substr from
        // wrapping on a short path.
        if (get && startsWith(path, "/gw/images/") && path.size() > 15 &&
            path.substr(path.size() - 4) == ".png") {
            ServiceReply reply;
            // The length is passed explicitly because the image contains zero bytes, at which a
            // plain C string would end.
            reply.body.assign(reinterpret_cast<const char*>(kImage), sizeof kImage);
            reply.contentType = "image/png";
            return reply;
        }
        return notFound();
    }
    return notFound();
}

// ---- The session service ----

ServiceReply GatewayModel::openSession(const ServiceRequest& request) {
    const Params& p = request.params;
    // Each refusal passes through here, so the logger sees the same reason as the client. The
    // logger runs with mutex_ held and must not call the model's public methods.
    auto failed = [this, &request](const std::string& reason) {
        if (config_.refusalLogger) config_.refusalLogger(request.host, request.path, reason);
        return jsonReply(Json{{"status", "FAILED"}, {"failedreason", reason}});
    };
    // A configured refusal comes before every other check, so it applies to well-formed requests
    // and bad credentials alike.
    if (config_.sessionRefusal) return failed(*config_.sessionRefusal);
    // Presence is tested as well as equality, so a request that leaves out a credential is refused
    // whatever value is configured.
    if (paramOr(p, "store_id") != config_.storeId ||
        paramOr(p, "store_passwd") != config_.storePassword || !param(p, "store_id") ||
        !param(p, "store_passwd")) {
        return failed("Store Credential Error Or Store is De-active");
    }
    // Only presence is tested here. Amount, currency and tran_id are checked for content below;
    // the three addresses are not, and an empty one is replaced by the result page when it is
    // needed.
    for (const char* key : kRequiredSessionKeys) {
        if (!param(p, key)) return failed(std::string("Missing required parameter: ") + key);
    }
    // Text that does not parse, zero and negative amounts all give the same refusal.
    const std::optional<double> amount = parseNumber(paramOr(p, "total_amount"));
    if (!amount || *amount <= 0)
        return failed("Invalid amount: total_amount must be a positive number");
    if (paramOr(p, "currency").empty()) return failed("Invalid currency");
    if (paramOr(p, "tran_id").empty()) return failed("Invalid tran_id");

    Session session;
    // The session gets two separate identifiers: sessionByKey finds it by this one, used in page
    // links and the query, and sessionByLogin by the next.
    session.key = handedValue("session key", randomHex(32, true));
    session.loginSession = handedValue("login session", randomHex(24, false));
    session.tranId = paramOr(p, "tran_id");
    session.amount = *amount;
    session.currency = paramOr(p, "currency");
    session.successURL = paramOr(p, "success_url");
    session.failURL = paramOr(p, "fail_url");
    session.cancelURL = paramOr(p, "cancel_url");
    const char* valueKeys[] = {"value_a", "value_b", "value_c", "value_d"};
    // An absent value stays empty in its optional; queryTransaction later echoes it as an empty
    // string.
    for (int i = 0; i < 4; ++i) session.values[i] = param(p, valueKeys[i]);
    session.openedAt = timestamp();

    const std::string& pages = request.pagesBase;
    const std::string page = pages + "/gw/apps/checkout.php?session=" + session.key;

    // A configured number wins over the one in the request. The request's number is brought to its
    // local form where localMobile can do so and is otherwise kept as sent.
    std::optional<std::string> mobile = config_.customerMobile;
    if (!mobile) {
        if (auto phone = param(p, "cus_phone")) mobile = localMobile(*phone).value_or(*phone);
    }
    const Customer* known = mobile ? customer(*mobile) : nullptr;
    // The configured name wins, then a known customer's. The space is added only with a last name,
    // so "Ann" without one does not become "Ann ".
    std::optional<std::string> name = config_.customerName;
    if (!name && known)
        name = known->firstName + (known->lastName.empty() ? "" : " " + known->lastName);

    Json gwNames = Json::object();
    for (const char* type :
         {"visa", "master", "amex", "othercards", "internetbanking", "mobilebanking"}) {
        // Names of one type are joined by commas: two visa entries A and B give "A,B". A type
        // without entries still gets its key, with an empty string, and an entry of a type outside
        // this list appears only in desc.
        std::string names;
        for (const GatewayEntry& g : config_.gateways) {
            if (g.type == type) names += (names.empty() ? "" : ",") + g.name;
        }
        gwNames[type] = names;
    }

    const DesignColours& d = config_.design;
    Json design = {
        {"main_bk_img", ""},
        {"main_bk_color", d.mainBackground},
        {"main_font_color", d.mainFont},
        {"title_bk_color", d.titleBackground},
        {"title_font_color", d.titleFont},
        {"btn_yes_bk_color", d.yesButtonBackground},
        {"btn_yes_font_color", d.yesButtonFont},
        {"btn_no_bk_color", d.noButtonBackground},
        {"btn_no_font_color", d.noButtonFont},
    };

    // The gateway list is written as text apart from the reply, whose desc member holds only
    // kRawPlaceholder. jsonReplyWithRaw receives both at the end.
    JsonText desc;
    desc.beginArray();
    const std::string transAmt = money(*amount);
    for (const GatewayEntry& g : config_.gateways) {
        // A charge that is not a number counts as 0 in the sum but is still sent as configured.
        // For an amount of 100 and a charge of "2.5", payableAmt is the money form of 102.5.
        const double charge = parseNumber(g.charge).value_or(0);
        // The name goes into an image path and a query string, so "Card A" has to become
        // "Card%20A" there. The name member keeps the plain form.
        const std::string name = percentEncode(g.name);
        desc.beginObject()
            .member("name", g.name)
            .member("type", g.type)
            .member("logo", g.logo.value_or(pages + "/gw/images/" + name + ".png"))
            .member("gw", g.gw.empty() ? g.name : g.gw)
            .member("r_flag", g.rFlag)
            .member("redirectGatewayURL", g.redirectGatewayURL.value_or(page + "&method=" + name))
            .member("transAmt", transAmt)
            .member("charge", g.charge)
            .member("payableAmt", money(*amount + charge))
            .member("autoselect", g.autoSelect ? "1" : "0")
            .endObject();
    }
    desc.endArray();

    // The three page addresses are the same one without a method; only the entries in desc add
    // theirs.
    Json reply = {
        {"status", "SUCCESS"},
        {"failedreason", ""},
        {"amount", money(*amount)},
        {"currency", session.currency},
        {"sessionkey", session.key},
        {"gw", gwNames},
        {"redirectGatewayURL", page},
        {"GatewayPageURL", page},
        {"directPaymentURL", page},
        {"design", design},
        {"storeBanner", pages + "/gw/images/banner.png"},
        {"storeLogo", pages + "/gw/images/store.png"},
        {"store_name", config_.storeName},
        {"desc", kRawPlaceholder},
        {"tran_id", session.tranId},
        {"is_direct_pay_enable", "0"},
        {"loginTransSession", session.loginSession},
        {"primaryColor", d.primary},
        {"activeColor", d.active},
    };
    // The number and the name are left out when unknown, whereas existingMobile and
    // numberOfCardSaved are sent in either case, as 0 for an unknown customer.
    if (mobile) reply["cust_mobile"] = *mobile;
    reply["existingMobile"] = known ? 1 : 0;
    reply["numberOfCardSaved"] = known ? static_cast<std::int64_t>(known->cards.size()) : 0;
    if (name) reply["CustomerName"] = *name;
    reply["emi_status"] = config_.emiStatus;
    reply["offer_status"] = config_.offerStatus;
    reply["moreInfoURL"] = pages + "/gw/apps/info.php";
    reply["FAQContentHTML"] = pages + "/gw/apps/faq.php";
    if (config_.timeoutMinutes) reply["timeoutinMin"] = *config_.timeoutMinutes;
    if (config_.defaultTab) reply["default_tab"] = *config_.defaultTab;
    reply["termsAndConditionURL"] = pages + "/gw/apps/terms.php";
    reply["FAQURL"] = pages + "/gw/apps/faq.php";
    reply["facebookPageURL"] = pages + "/gw/apps/info.php";
    reply["supportEmail"] = "support@example.com";
    reply["supportPhone"] = "+8809600000000";

    // The session is stored last: the reply above still reads its fields, which the move empties,
    // and a refused request returns earlier and so leaves no session behind.
    sessions_.push_back(std::move(session));
    return jsonReplyWithRaw(reply, desc.text());
}

// ---- The transaction query ----

ServiceReply GatewayModel::queryTransaction(const ServiceRequest& request) {
    const Params& p = request.params;
    const std::string key = paramOr(p, "sessionkey");
    // Credentials are checked before the key is looked up, so a caller with wrong ones gets the
    // same answer whether or not the session exists. APIConnect tells the cases apart:
    // INVALID_REQUEST here, DONE for an unknown key.
    if (!param(p, "store_id") || !param(p, "store_passwd") ||
        paramOr(p, "store_id") != config_.storeId ||
        paramOr(p, "store_passwd") != config_.storePassword) {
        return jsonReply(Json{
            {"status", "INVALID_REQUEST"}, {"sessionkey", key}, {"APIConnect", "INVALID_REQUEST"}});
    }
    const Session* session = sessionByKey(key);
    if (!session) {
        return jsonReply(
            Json{{"status", "INVALID_TRANSACTION"}, {"sessionkey", key}, {"APIConnect", "DONE"}});
    }
    const std::string state = status(*session);
    // Both words count as paid. Only then does the reply carry a val_id, "VAL" and the first 16
    // characters of the session key, and a validated_on, which is stamped when the query is
    // answered and not when the payment was made.
    const bool valid = state == "VALID" || state == "VALIDATED";
    const Payment payment = session->payment.value_or(Payment{});
    // What was charged (a fee added, an offer's discount taken off); the session's amount until
    // paid. A host checks the order against currency_type and currency_amount.
    // A query rewritten on its way (the simulator's option) names another order: that amount as
    // the order's and as charged, or another currency.
    const double ordered = config_.queryAmount.value_or(session->amount);
    // For a session opened for 1000 and charged 1025, amount is 1025, currency_amount stays 1000
    // and the store amount is 1025 * 0.975 = 999.375 before formatting. With queryAmount set to
    // 500, amount and currency_amount are both 500.
    const double amount = config_.queryAmount ? ordered
                          : session->payment  ? payment.charged
                                              : session->amount;
    const std::string currency = config_.queryCurrency.value_or(session->currency);
    const double storeAmount = amount * 0.975;  // the gateway keeps its fee
    auto value = [&](int i) { return session->values[i].value_or(""); };

    Json reply = {
        {"status", state},
        {"sessionkey", session->key},
        {"tran_date", session->openedAt},
        {"tran_id", session->tranId},
        {"val_id", valid ? "VAL" + session->key.substr(0, 16) : ""},
        {"amount", money(amount)},
        {"store_amount", money(storeAmount)},
        {"bank_tran_id", payment.bankTranId},
        {"card_type", payment.cardType},
        {"card_no", payment.cardNo},
        {"card_issuer", payment.cardIssuer},
        {"card_brand", payment.cardBrand},
        {"card_issuer_country", "Bangladesh"},
        {"card_issuer_country_code", "BD"},
        {"currency_type", currency},
        // The order: the currency and amount the session was opened for, whatever was charged.
        {"currency_amount", money(ordered)},
        {"currency_rate", "1.0000"},
        {"base_fair", "0.00"},
        {"value_a", value(0)},
        {"value_b", value(1)},
        {"value_c", value(2)},
        {"value_d", value(3)},
        {"risk_title", "Safe"},
        {"risk_level", "0"},
        {"APIConnect", "DONE"},
        {"validated_on", valid ? timestamp() : ""},
        {"gw_version", "kestrova-sim-1"},
    };
    return jsonReply(reply);
}

// ---- The gateway's pages ----

ServiceReply GatewayModel::checkoutPage(const ServiceRequest& request) {
    // Reached by a link or a form: the pairs of a GET's query or of a POST's body. Without an
    // action it is the payment page itself, with a "pay" and a "cancel" link; each link records
    // its outcome at once (as a gateway does, whether or not the browser goes on to the result page)
    // and leads, through a redirect, to the session's address for that outcome.
    const Pairs& pairs = request.params;
    // The pointer leads into sessions_, so what is written through it below is what a later query
    // reports.
    Session* session = sessionByKey(paramOr(pairs, "session"));
    if (!session) return notFound();
    const std::string method = paramOr(pairs, "method");
    const std::string action = paramOr(pairs, "action");
    // The session and method are carried in the address so that the pay and cancel links come back
    // to this handler with both. The whole address is HTML-escaped where it enters the page,
    // because it contains "&".
    const std::string self = request.pagesBase + "/gw/apps/checkout.php?session=" + session->key +
                             "&method=" + percentEncode(method);
    // Tested before the action is looked at, so a cancel link followed after payment cannot turn a
    // paid session into a cancelled one.
    if (session->paymentsTaken > 0) {
        // A session that was paid takes no second payment, as a gateway's does: its page (a
        // later visit, a second link, a card's page) says so and leads to the session's address
        // for the outcome it has.
        return redirectPage("This payment is already complete.",
                            outcomeAddress(*session, request.pagesBase));
    }
    // An unknown action is treated like none: the page is shown and the session stays as it was.
    if (action != "pay" && action != "cancel") {
        return htmlReply(
            "<!DOCTYPE html><html><head><title>Payment</title></head><body>"
            "<h1>" + htmlEscape(method.empty() ? "Payment" : method) + "</h1>"
            "<p><a id=\"pay\" href=\"" + htmlEscape(self + "&action=pay") + "\">Pay</a></p>"
            "<p><a id=\"cancel\" href=\"" + htmlEscape(self + "&action=cancel") +
            "\">Cancel</a></p></body></html>");
    }
    std::string next;
    if (action == "cancel") {
        session->status = "CANCELLED";
        next = session->cancelURL.empty() ? request.pagesBase + "/gw/apps/result.php"
                                          : session->cancelURL;
    } else {
        // For "card" or an empty method nothing is recorded here: a payment the session already
        // holds is kept, and its declined flag decides the status below. Any other method replaces
        // that payment with a new one.
        if (method != "card" && !method.empty()) {
            Payment payment;
            payment.method = method;
            std::string type;
            for (const GatewayEntry& g : config_.gateways) {
                // There is no break, so the last entry with this name decides the type. A method
                // that matches none leaves it empty, and the brand with it.
                if (g.name == method) type = g.type;
            }
            // A method "wallet" gives "WALLET-wallet".
            payment.cardType = upper(method) + "-" + method;
            // Other types are simply upper-cased, as "visa" to "VISA"; internetbanking needs its
            // own case because its brand is the short form.
            payment.cardBrand = type == "mobilebanking"     ? "MOBILEBANKING"
                                : type == "internetbanking" ? "IB"
                                                            : upper(type);
            payment.cardIssuer = method;
            payment.bankTranId = randomHex(20, true);
            payment.charged = amountCharged(*session, {}, method, "");
            session->payment = payment;
        }
        // Paying records the configured outcome, unless a test set the session's own before; the
        // bank of a declined test card turns the payment down here, after its page. An earlier
        // attempt's word (cancelled, declined) does not stand: the session can still be paid.
        const bool declined = session->payment && session->payment->declined;
        if (!session->statusFromTest) {
            session->status = declined ? "FAILED" : config_.finalStatus;
        }
        // When the assignment above is skipped, the status is the one setTransactionStatus stored
        // together with the flag. Only a paid outcome is counted, and the count is what closes the
        // session to further payments; after FAILED the page can be used again.
        if (*session->status == "VALID" || *session->status == "VALIDATED") ++session->paymentsTaken;
        // Has to follow the status change, because outcomeAddress chooses by the current status.
        next = outcomeAddress(*session, request.pagesBase);
    }
    return redirectPage("Your payment is being processed.", next);
}

// The landing page for sessions whose own address for an outcome is empty. It says the same for
// each outcome, so it does not show whether the payment succeeded.
ServiceReply GatewayModel::resultPage() {
    return htmlReply(
        "<!DOCTYPE html><html><head><title>Payment result</title></head><body>"
        "<h1>Transaction finished</h1><p>You may return to the store.</p></body></html>");
}

// One template serves the FAQ, terms and information pages; title and store name are escaped
// because they are placed in HTML.
ServiceReply GatewayModel::infoPage(const std::string& title) const {
    return htmlReply("<!DOCTYPE html><html><head><title>" + htmlEscape(title) +
                     "</title></head><body><h1>" + htmlEscape(title) + "</h1><p>" +
                     htmlEscape(config_.storeName) + "</p></body></html>");
}

// A session without a status reads as UNATTEMPTED, so callers get a word in every case and need
// not handle an empty optional.
std::string GatewayModel::status(const Session& session) const {
    return session.status.value_or(kNotAttempted);
}

// Any status that is neither paid nor cancelled leads to the fail address, including UNATTEMPTED
// and words set by a test. An empty address falls back to the gateway's result page.
std::string GatewayModel::outcomeAddress(const Session& session,
                                         const std::string& pagesBase) const {
    const std::string state = status(session);
    std::string address;
    if (state == "VALID" || state == "VALIDATED") {
        address = session.successURL;
    } else if (state == "CANCELLED") {
        address = session.cancelURL;
    } else {
        address = session.failURL;
    }
    return address.empty() ? pagesBase + "/gw/apps/result.php" : address;
}

// ---- State ----

GatewayModel::Session* GatewayModel::sessionByKey(const std::string& key) {
    if (key.empty()) return nullptr;
    for (Session& s : sessions_) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

// Same rules as sessionByKey, but matches the identifier sent to the client as loginTransSession.
GatewayModel::Session* GatewayModel::sessionByLogin(const std::string& loginSession) {
    if (loginSession.empty()) return nullptr;
    for (Session& s : sessions_) {
        if (s.loginSession == loginSession) return &s;
    }
    return nullptr;
}

// Both numbers are compared in local form, so different spellings of one number find the same
// customer; a number localMobile cannot convert is compared as written. The pointer leads into
// config_.customers, so it must not be kept once the lock is released, as setConfig may replace
// the list.
Customer* GatewayModel::customer(const std::string& mobile) {
    const std::string local = localMobile(mobile).value_or(mobile);
    for (Customer& c : config_.customers) {
        if (localMobile(c.mobile).value_or(c.mobile) == local) return &c;
    }
    return nullptr;
}

// The lookup comes first so that another spelling of a known number does not add a second
// customer. A new one keeps the number as given, starts without name or cards, and becomes part of
// what config() returns.
Customer& GatewayModel::customerCreatingIfNeeded(const std::string& mobile) {
    if (Customer* c = customer(mobile)) return *c;
    config_.customers.push_back(
        Customer{.mobile = mobile, .firstName = "", .lastName = "", .email = "", .cards = {}});
    return config_.customers.back();
}

// Gives copies in the order of sessions_, to which openSession appends, so the session opened last
// is at the back.
std::vector<std::string> GatewayModel::sessionKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    for (const Session& s : sessions_) keys.push_back(s.key);
    return keys;
}

// Searches by itself because sessionByKey is not const. The result is a copy, which stays valid
// after the lock is released; an unknown key gives nullopt.
std::optional<std::string> GatewayModel::loginSession(const std::string& sessionKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Session& s : sessions_) {
        if (s.key == sessionKey) return s.loginSession;
    }
    return std::nullopt;
}

// Returns 0 both for an unknown key and for a session not yet paid; transactionStatus can tell the
// two apart.
int GatewayModel::paymentsTaken(const std::string& sessionKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Session& s : sessions_) {
        if (s.key == sessionKey) return s.paymentsTaken;
    }
    return 0;
}

// An unknown key gives nullopt, while a session nobody has acted on gives UNATTEMPTED.
std::optional<std::string> GatewayModel::transactionStatus(const std::string& sessionKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Session& s : sessions_) {
        if (s.key == sessionKey) return status(s);
    }
    return std::nullopt;
}

// The flag makes a later pay action in checkoutPage keep this status in place of the configured
// one. Setting a paid status here does not raise paymentsTaken, so the page still accepts a pay
// action afterwards. An unknown key throws before anything is changed.
void GatewayModel::setTransactionStatus(const std::string& sessionKey, const std::string& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    Session* session = sessionByKey(sessionKey);
    if (!session) throw std::invalid_argument("gateway simulator: no session with that key");
    session->status = status;
    session->statusFromTest = true;
}

}  // namespace gateway_sim::detail
