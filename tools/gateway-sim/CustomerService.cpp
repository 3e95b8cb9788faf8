// The customer service of the simulated gateway: device registration, the one-time-password
// login, login status and logout, saved cards, card payments, and the EMI and offers lists.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "gateway-sim/GatewayModel.h"
#include "gateway-sim/ModelSupport.h"

namespace gateway_sim::detail {

namespace {

// With 3, the first two wrong codes leave the pending one usable and the third erases it. A fourth
// try, even with the right digits, is told that no OTP was sent.
constexpr int kWrongCodeLimit = 3;

// A refusal carries no "data" member. The caller picks the status's letter case, and clients see
// the difference: the login operations answer "FAIL", while registration, cards, payments and the
// lists answer "fail".
ServiceReply refused(const std::string& status, const std::string& message) {
    return jsonReply(Json{{"status", status}, {"message", message}});
}

// The "data" envelope that most customer-service replies carry.
Json envelope(const std::string& status, const std::string& text, Json inner = Json::object()) {
    // The same text goes to both `msgToDisplay` and `systemMesg`.
    Json sub = {{"actionStatus", status}, {"msgToDisplay", text}, {"systemMesg", text}};
    // Copied after the three fixed members, so a member of `inner` with one of their names would
    // replace it.
    for (auto& [key, value] : inner.items()) sub[key] = value;
    return Json{{"status", status}, {"data", sub}};
}

// The test CVV the gateway refuses: all zeros (a valid CVV's length was checked before).
bool cvvRefused(const std::string& cvv) {
    // The empty test is needed because `find_first_not_of` gives npos for an empty string too.
    // "000" is refused here, "010" is not.
    return !cvv.empty() && cvv.find_first_not_of('0') == std::string::npos;
}

// The discount an offer gives on `amount`.
double discountOf(const Offer& offer, double amount) {
    // 10 percent of 2000 is 200; with `maxDiscount` 150 the result is 150, and with `maxDiscount`
    // 0, which means no cap, it stays 200.
    const double discount = amount * offer.percentage / 100.0;
    return offer.maxDiscount > 0 ? std::min(discount, offer.maxDiscount) : discount;
}

// The member names are what clients read, so their spelling matters: the index is "cardindex" here
// and in payWithSavedCard's request, but "card_index" in deleteCard's.
Json cardJson(const SavedCard& card) {
    return Json{{"withoutOTP", card.withoutOTP},
                {"cardindex", card.cardIndex},
                {"cardNo", card.cardNo},
                {"bankName", card.bankName},
                {"friendlyName", card.friendlyName},
                {"type", card.type}};
}

// Starts as an array so that a customer without cards gives [] and not null.
Json cardsJson(const Customer& customer) {
    Json cards = Json::array();
    for (const SavedCard& card : customer.cards) cards.push_back(cardJson(card));
    return cards;
}

// The first six digits, which the EMI banks and offers are matched on: "12345678" gives "123456".
// A shorter string comes back whole.
std::string bin(const std::string& digits) {
    return digits.substr(0, std::min<std::size_t>(6, digits.size()));
}

// Whole strings are compared, not prefixes: a BIN list that holds "41111" does not match the six
// digits "411111".
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- Checks shared by the operations ----

// A registration id is a random part and a code made from it with the registration key (or, when
// the configuration asks for tokens, a token signed with that key); its encryption key is made
// from the whole id with the same key (or is the gateway's RSA public key). Nothing is remembered:
// any simulator with the same key knows the registration again (one handing an RSA key, only
// while it lives).
constexpr std::size_t kRegistrationRandomDigits = 24, kRegistrationCodeDigits = 24;

// Ids, encryption keys and signed tokens are all made and checked with this key, so changing it
// makes the registrations issued before unknown. The configured key wins; the simulator's own is
// used only when none is configured.
const std::string& GatewayModel::registrationKey() const {
    return config_.registrationKey.empty() ? ownRegistrationKey_ : config_.registrationKey;
}

// HMAC-SHA256 of `text` as upper-case hex: 32 bytes give 64 characters, and callers cut off what
// they need. Callers start `text` with its purpose ("registration ", "encryption key of "), so a
// code made for one purpose does not fit the other.
std::string GatewayModel::registrationCode(const std::string& text) const {
    const std::string& key = registrationKey();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3", then "F".
        out += digits[mac[i] >> 4];
        out += digits[mac[i] & 0x0F];
    }
    return out;
}

// With `tokenBytes` at 0 the caller's code is handed out unchanged. Otherwise the code is dropped
// and a token signed for `subject` takes its place; device() checks a registration with the same
// subject string, so the two must stay equal.
std::string GatewayModel::handedValue(std::string_view subject, std::string code) const {
    if (config_.handed.tokenBytes == 0) return code;
    return signedToken(registrationKey(), subject, config_.handed.tokenBytes);
}

// Gives the same answer for the same id as long as the keys and the configuration stay the same.
// device() depends on this: it works the key out again instead of looking it up.
std::string GatewayModel::encryptionKeyOf(const std::string& regId) const {
    using Form = SimulatorConfig::HandedValues::EncryptionKey;
    const Form form = config_.handed.encryptionKey;
    if (form != Form::Code) {
        // One key for every registration, as a gateway hands its own public key.
        if (!rsaKey_ || rsaKeyBits_ != config_.handed.rsaBits) {
            // Made at the first need, and again when the configured size changes. After a change,
            // the RSA key handed out earlier no longer equals this one, so device() refuses the
            // registrations that hold it.
            rsaKey_ = newRSAPublicKey(config_.handed.rsaBits);
            rsaKeyBits_ = config_.handed.rsaBits;
        }
        // Both texts come from the one key held; a form that is neither `Code` nor `RSAPEM` gets
        // the base64 one.
        return form == Form::RSAPEM ? rsaKey_->pem : rsaKey_->base64;
    }
    // The first 32 of the 64 hex characters. The whole id goes into the text, so each id has a key
    // of its own.
    std::string key = registrationCode("encryption key of " + regId).substr(0, 32);
    // registrationCode writes upper case, while this key is handed out in lower case. device()
    // compares exactly, so a client must send it back in the same case.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// In the code form the id is 48 characters: 24 random digits, then the first 24 of the code made
// from them. In the token form the random part is not used. Takes no lock, so that registerDevice
// can call it while holding `mutex_`.
DeviceCredentials GatewayModel::issueRegistration() {
    const std::string random = randomHex(kRegistrationRandomDigits, true);
    const std::string regId = handedValue(
        "registration",
        random + registrationCode("registration " + random).substr(0, kRegistrationCodeDigits));
    return DeviceCredentials{regId, encryptionKeyOf(regId)};
}

// The first check of the operations that need a registered device. It derives everything from the
// id sent and the key, so there is no list of registrations to look in, and none that could forget
// one.
bool GatewayModel::device(const Params& params) const {
    const auto regId = param(params, "reg_id");
    const auto encKey = param(params, "enc_key");
    if (!regId || !encKey) return false;
    // The id itself tells its form: one made of hex digits has no dot. The configured form is not
    // asked, so an id of either kind is recognised whichever kind is being handed out now.
    if (regId->find('.') != std::string::npos) {
        if (!tokenSigned(registrationKey(), "registration", *regId)) return false;
    } else {
        // The length must be checked first: the comparison below reads 24 bytes starting at offset
        // 24, and would run past the end of a shorter id.
        if (regId->size() != kRegistrationRandomDigits + kRegistrationCodeDigits) return false;
        const std::string random = regId->substr(0, kRegistrationRandomDigits);
        const std::string code =
            registrationCode("registration " + random).substr(0, kRegistrationCodeDigits);
        // CRYPTO_memcmp takes the same time wherever the first difference is, so the time taken
        // does not tell how many digits of a guessed code were right.
        if (CRYPTO_memcmp(code.data(), regId->data() + kRegistrationRandomDigits, code.size()) !=
            0) {
            return false;
        }
    }
    // A valid id is not enough: the key handed out with it must come back too.
    return *encKey == encryptionKeyOf(*regId);
}

// A customer session belongs to the registration that opened it; sent with another `regId`, it
// gets null just like an unknown token. The pointer leads into `customerLogins_` and is dead once
// that entry is erased, so use it before any logout.
const GatewayModel::CustomerLogin* GatewayModel::customerLogin(const std::string& token,
                                                               const std::string& regId) const {
    const auto it = customerLogins_.find(token);
    if (token.empty() || it == customerLogins_.end() || it->second.regId != regId) return nullptr;
    return &it->second;
}

// Adds a login and leaves the customer's others alone, so one number can be logged in on several
// devices, or several times on one.
std::string GatewayModel::issueCustomerSession(const std::string& regId,
                                               const std::string& mobile) {
    // verifyCode relies on this: it reads the customer right after this call without testing that
    // there is one.
    customerCreatingIfNeeded(mobile);
    const std::string token = handedValue("customer session", randomHex(40, false));
    // Only the number is kept, not a pointer to the customer, so each operation looks the customer
    // up again.
    customerLogins_[token] = CustomerLogin{regId, mobile};
    return token;
}

// ---- Device registration ----

ServiceReply GatewayModel::registerDeviceRequest(const ServiceRequest& request) {
    const Params& p = request.params;
    // Both details must be sent, but nothing of them goes into the registration: the same device
    // asking twice gets two unrelated ids.
    if (!param(p, "osType") || !param(p, "deviceId"))
        return refused("fail", "Device details are missing");
    const DeviceCredentials issued = issueRegistration();
    return jsonReply(Json{{"status", "success"},
                          {"message", "Device registered"},
                          {"data", {{"reg_id", issued.regId}, {"enc_key", issued.encKey}}}});
}

// The direct way to a registration, without a request; its argument is ignored. It locks `mutex_`
// itself, as the other direct calls do, while the request handlers here take no lock of their own.
DeviceCredentials GatewayModel::registerDevice(const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    return issueRegistration();
}

// Logs a customer in without a one-time password. The token is recorded the same way as
// verifyCode's, so the operations treat both alike.
std::string GatewayModel::openCustomerSession(const std::string& regId, const std::string& mobile) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The encryption key is worked out here, so its half of device()'s check cannot fail; what is
    // tested is the id.
    if (!device({{"reg_id", regId}, {"enc_key", encryptionKeyOf(regId)}})) {
        throw std::invalid_argument("gateway simulator: unknown registration id");
    }
    // A number that localMobile does not accept is used as it stands, where sendCode would refuse
    // it.
    const std::string local = localMobile(mobile).value_or(mobile);
    return issueCustomerSession(regId, local);
}

// False when the session is unknown or already ended. Unlike logoff, it does not ask which
// registration the session belongs to.
bool GatewayModel::endCustomerSession(const std::string& customerSession) {
    std::lock_guard<std::mutex> lock(mutex_);
    return customerLogins_.erase(customerSession) > 0;
}

// ---- One-time-password login ----

ServiceReply GatewayModel::sendCode(const ServiceRequest& request, bool resend) {
    const Params& p = request.params;
    if (!device(p)) return refused("FAIL", "Invalid device registration");
    const auto mobile = localMobile(paramOr(p, "phone"));
    if (!mobile) return refused("FAIL", "Please enter a valid mobile number");
    // One entry for each number: asking again, or asking for a resend, replaces the code and sets
    // the wrong attempts back to 0. The entry also notes the registration that asked, so when a
    // second device asks for the same number, the first device's code stops working.
    pendingCodes_[*mobile] = PendingCode{
        config_.oneTimePassword.empty() ? randomDigits(6) : config_.oneTimePassword,
        paramOr(p, "reg_id"), 0};
    // The wording is all that `resend` changes; with no configured password a resend draws a new
    // code too, and does not repeat the old one.
    const std::string text = resend ? "OTP has been sent again to your mobile number"
                                    : "OTP has been sent to your mobile number";
    return jsonReply(
        Json{{"status", "SUCCESS"}, {"message", text}, {"data", envelope("success", text)}});
}

// Nothing once the code has been used or voided, since both erase the entry.
std::optional<std::string> GatewayModel::lastOneTimePassword(const std::string& mobile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Brought to the same form as sendCode's key, so any spelling of the number that sendCode
    // accepts finds its code.
    const auto it = pendingCodes_.find(localMobile(mobile).value_or(mobile));
    if (it == pendingCodes_.end()) return std::nullopt;
    return it->second.code;
}

ServiceReply GatewayModel::verifyCode(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("FAIL", "Invalid device registration");
    const auto mobile = localMobile(paramOr(p, "number"));
    if (!mobile) return refused("FAIL", "Please enter a valid mobile number");
    const auto it = pendingCodes_.find(*mobile);
    // A code asked for by another registration gets the same answer as none at all, and does not
    // count as a wrong attempt.
    if (it == pendingCodes_.end() || it->second.regId != paramOr(p, "reg_id")) {
        return refused("FAIL", "No OTP was sent to this number, please request one");
    }
    if (it->second.code != paramOr(p, "otp")) {
        // A code guessed at too often is void: the customer must ask for a new one.
        if (++it->second.wrongAttempts >= kWrongCodeLimit) pendingCodes_.erase(it);
        return refused("FAIL", "Invalid OTP");
    }
    pendingCodes_.erase(it);  // one use only

    // `it` is dead after the erase above, so the number is taken from `mobile`.
    const std::string token = issueCustomerSession(paramOr(p, "reg_id"), *mobile);
    // Not null: issueCustomerSession has just made the customer if there was none.
    const Customer& c = *customer(*mobile);
    Json inner = {{"custSession", token},    {"custFName", c.firstName},
                  {"custLName", c.lastName}, {"isMobileNoVerified", "1"},
                  {"mobileNo", *mobile},     {"cardNos", cardsJson(c)}};
    return jsonReply(Json{{"status", "SUCCESS"},
                          {"message", "Login successful"},
                          {"data", envelope("success", "Login successful", inner)}});
}

ServiceReply GatewayModel::loginStatus(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("FAIL", "Invalid device registration");
    // The session comes as "cus_session" here and in logoff, but as "token" in the card
    // operations.
    const CustomerLogin* login = customerLogin(paramOr(p, "cus_session"), paramOr(p, "reg_id"));
    if (!login) return refused("FAIL", "Session expired, please login again");
    const Customer& c = customerCreatingIfNeeded(login->mobile);
    // Only the number, names, e-mail and cards come from the customer; the rest is the same for
    // everyone. `isEmailIdVerified` just says whether an e-mail is recorded.
    Json inner = {
        {"loginID", c.mobile},
        {"isOTPEnable", "1"},
        {"registeredOn", "2024-01-01 10:00:00"},
        {"custFName", c.firstName},
        {"custLName", c.lastName},
        {"gender", ""},
        {"profileImage", ""},
        {"dtOfBirth", ""},
        {"shipmentAddress1", ""},
        {"shipmentAddress2", ""},
        {"shipmentCity", ""},
        {"shipmentState", ""},
        {"shipmentPostcode", ""},
        {"shipmentCountry", "Bangladesh"},
        {"isMobileNoVerified", "1"},
        {"mobileNo", c.mobile},
        {"isEmailIdVerified", c.email.empty() ? "0" : "1"},
        {"emailId", c.email},
        {"cardNos", cardsJson(c)},
        {"getNoOfCard", static_cast<std::int64_t>(c.cards.size())},
    };
    return jsonReply(Json{{"status", "SUCCESS"},
                          {"message", "Customer is logged in"},
                          {"data", envelope("success", "Customer is logged in", inner)}});
}

ServiceReply GatewayModel::logoff(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("FAIL", "Invalid device registration");
    const std::string token = paramOr(p, "cus_session");
    if (!customerLogin(token, paramOr(p, "reg_id")))
        return refused("FAIL", "Session expired, please login again");
    // Ends this one session; the customer's sessions under other tokens go on. Sending the same
    // token again is then refused as expired.
    customerLogins_.erase(token);
    // "data" is an empty array here, not the envelope the other login replies carry.
    return jsonReply(Json{
        {"status", "SUCCESS"}, {"message", "You have been logged out"}, {"data", Json::array()}});
}

// ---- Saved cards ----

ServiceReply GatewayModel::deleteCard(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("fail", "Invalid device registration");
    const CustomerLogin* login = customerLogin(paramOr(p, "token"), paramOr(p, "reg_id"));
    if (!login) return refused("fail", "Session expired, please login again");
    // Taken by reference, so that the erase below reaches the stored customer and not a copy.
    Customer& c = customerCreatingIfNeeded(login->mobile);
    const std::string index = paramOr(p, "card_index");
    // Only this customer's cards are searched, so another customer's index is not found. An empty
    // index matches nothing, not even a card whose own index is empty.
    const auto it = std::find_if(c.cards.begin(), c.cards.end(), [&](const SavedCard& card) {
        return !index.empty() && card.cardIndex == index;
    });
    if (it == c.cards.end()) return refused("fail", "Card not found");
    // The index is stored in each card, not taken from its place in the list, so the remaining
    // cards keep theirs.
    c.cards.erase(it);
    return jsonReply(Json{{"status", "success"},
                          {"message", "Card removed successfully"},
                          {"data", envelope("success", "Card removed successfully")}});
}

// Gives a copy, made under the lock, which later payments and deletions do not change. An unknown
// number gives an empty list.
std::vector<SavedCard> GatewayModel::savedCards(const std::string& mobile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string local = localMobile(mobile).value_or(mobile);
    for (const Customer& c : config_.customers) {
        // The stored number is brought to the local form as well, since a configured customer may
        // have it written another way.
        if (localMobile(c.mobile).value_or(c.mobile) == local) return c.cards;
    }
    return {};
}

// ---- Card payments ----

std::optional<std::string> GatewayModel::checkEMIAndOffer(const Params& p,
                                                          const std::string& cardBin) const {
    // Gives the message to refuse with, or nothing when the payment may go on. Each check runs
    // only when its flag is exactly "1"; if both would fail, the EMI message is the one returned.
    if (paramOr(p, "is_emi", "0") == "1") {
        const std::string bankId = paramOr(p, "emi_bank_id");
        const auto tenure = parseNumber(paramOr(p, "emi_tenure"));
        const auto bank = std::find_if(config_.emiBanks.begin(), config_.emiBanks.end(),
                                       [&](const EMIBank& b) { return b.bankId == bankId; });
        // The order matters: `bank` may be read only after the test against end(), and `tenure`
        // only once it is known to hold a number. The client gets one message whichever condition
        // fails.
        if (bank == config_.emiBanks.end() || !contains(bank->bins, cardBin) || !tenure ||
            std::find(bank->tenures.begin(), bank->tenures.end(),
                      static_cast<std::int64_t>(*tenure)) == bank->tenures.end()) {
            return "EMI is not available for this card";
        }
    }
    if (paramOr(p, "is_offer", "0") == "1") {
        const std::string offerId = paramOr(p, "offer_id");
        const auto offer = std::find_if(config_.offers.begin(), config_.offers.end(),
                                        [&](const Offer& o) { return o.id == offerId; });
        // amountCharged later applies the offer by its id alone, so this is the one place where
        // the card's BIN is held against it; run it before the amount is worked out.
        if (offer == config_.offers.end() || !contains(offer->allowedBins, cardBin)) {
            return "The offer is not applicable for this card";
        }
    }
    return std::nullopt;
}

// An offer comes first and leaves out the gateway's charge. For 1000, a 10 percent offer without a
// cap gives 900; with no offer and a gateway charge of "20", the result is 1020.
double GatewayModel::amountCharged(const Session& session, const Params& p,
                                   const std::string& gateway, const std::string& cardBrand) const {
    if (paramOr(p, "is_offer", "0") == "1") {
        for (const Offer& o : config_.offers) {
            if (o.id == paramOr(p, "offer_id"))
                return session.amount - discountOf(o, session.amount);
        }
    }
    // Turns the card's brand into the type names the gateway entries use. Any other brand gives an
    // empty type, which matches no gateway below.
    const std::string type = cardBrand == "VISA"         ? "visa"
                             : cardBrand == "MASTERCARD" ? "master"
                             : cardBrand == "AMEX"       ? "amex"
                                                         : "";
    for (const GatewayEntry& g : config_.gateways) {
        // With a gateway named, the name decides; without one, the card's type does. The first
        // match wins, so the order of the configured gateways counts when two share a type.
        if (gateway.empty() ? !type.empty() && g.type == type : g.name == gateway) {
            // The charge is a fixed sum kept as text, not a percentage; text that is not a number
            // adds 0.
            return session.amount + parseNumber(g.charge).value_or(0);
        }
    }
    return session.amount;
}

std::string GatewayModel::cardPaymentPage(const Session& session,
                                          const std::string& pagesBase) const {
    return pagesBase + "/gw/apps/checkout.php?session=" + session.key + "&method=card";
}

// Stores the payment in the session and sends the client to its next page. It does not count the
// payment as taken, so until one is, a further card simply replaces the payment stored before.
ServiceReply GatewayModel::cardPaymentAccepted(Session& session, Payment payment,
                                               const std::string& pagesBase) {
    const std::string page = cardPaymentPage(session, pagesBase);
    if (session.paymentsTaken > 0) {
        // Paid already: the card is not charged, and its page leads to the session's outcome.
        return jsonReply(Json{{"status", "success"},
                              {"message", "This payment is already complete"},
                              {"data", {{"type", "moto"}, {"html", ""}, {"url", page}}}});
    }
    // Set here for new and saved cards alike; every accepted attempt gets a new bank transaction
    // id.
    payment.method = "card";
    payment.bankTranId = randomHex(20, true);
    session.payment = std::move(payment);
    Json data;
    if (config_.cardPageKind == CardPageKind::Address) {
        data = {{"type", "moto"}, {"html", ""}, {"url", page}};
    } else {
        // The bank's verification page itself: a form that goes on to the payment page.
        const std::string html =
            "<!DOCTYPE html><html><head><title>Card verification</title></head><body>"
            "<form id=\"verify\" method=\"get\" action=\"" +
            htmlEscape(pagesBase + "/gw/apps/checkout.php") +
            "\">"
            "<input type=\"hidden\" name=\"session\" value=\"" +
            htmlEscape(session.key) +
            "\">"
            "<input type=\"hidden\" name=\"method\" value=\"card\">"
            "<button type=\"submit\">Continue</button></form>"
            "<p><a href=\"" +
            htmlEscape(page) + "\">Continue</a></p></body></html>";
        // In this form "url" holds the page's markup as well, not an address, so a client has to
        // look at "type" before it opens "url".
        data = {{"type", "html"}, {"html", html}, {"url", html}};
    }
    return jsonReply(
        Json{{"status", "success"}, {"message", "Please complete your payment"}, {"data", data}});
}

// The checks run in a fixed order and the first that fails gives the message, so a request with
// several mistakes reports only the earliest. Nothing is saved or stored in the session until all
// have passed.
ServiceReply GatewayModel::payWithNewCard(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("fail", "Invalid device registration");
    Session* session = sessionByLogin(paramOr(p, "session_key"));
    if (!session) return refused("fail", "Invalid or expired session");
    // A guest pays without a customer session; a session that is sent must be one we issued.
    const std::string token = paramOr(p, "token");
    const CustomerLogin* login =
        token.empty() ? nullptr : customerLogin(token, paramOr(p, "reg_id"));
    // After this line a null `login` can only mean a guest.
    if (!token.empty() && !login) return refused("fail", "Session expired, please login again");

    const auto digits = cardDigits(paramOr(p, "card_no"));
    if (!digits) return refused("fail", "Invalid card number");
    if (!expiryValid(paramOr(p, "expiry"))) return refused("fail", "Invalid expiry date");
    // Found before the CVV is checked, because the CVV's rule depends on the brand.
    const std::string brand = cardBrand(*digits);
    if (!cvvValid(paramOr(p, "card_cvv"), brand)) return refused("fail", "Invalid CVV");
    if (cvvRefused(paramOr(p, "card_cvv"))) return refused("fail", kRefusedCVVMessage);
    const std::string holder = paramOr(p, "name");
    if (holder.find_first_not_of(" \t\r\n") == std::string::npos)
        return refused("fail", "Card holder's name is required");
    if (auto problem = checkEMIAndOffer(p, bin(*digits))) return refused("fail", *problem);

    // Used when no EMI bank lists the card's BIN. The loop does not stop at a match, so if several
    // banks list it, the last one names the issuer.
    std::string issuer = "Kestrova Test Bank";
    for (const EMIBank& b : config_.emiBanks) {
        if (contains(b.bins, bin(*digits))) issuer = b.bankName;
    }
    // A guest's wish to save is ignored without an error. The card is saved when the payment is
    // accepted here, before its page has been completed, so it stays saved whatever becomes of the
    // payment.
    if (login && paramOr(p, "save") == "true") {
        Customer& c = customerCreatingIfNeeded(login->mobile);
        const std::string masked = maskedCard(*digits);
        // Only the masked number is kept, so it is what tells cards apart: two cards that mask to
        // the same text count as one.
        const bool known = std::any_of(c.cards.begin(), c.cards.end(), [&](const SavedCard& card) {
            return card.cardNo == masked;
        });
        if (!known) {
            // One counter serves all customers and only goes up here, so a deleted card's index is
            // not given to a later one.
            c.cards.push_back(SavedCard{.cardIndex = std::to_string(nextCardIndex_++),
                                        .cardNo = masked,
                                        .bankName = issuer,
                                        .type = brand,
                                        .friendlyName = issuer + " " + brand,
                                        .withoutOTP = 0});
        }
    }
    Payment payment;
    payment.cardType = brand + "-" + issuer;
    payment.cardNo = maskedCard(*digits);
    payment.cardIssuer = issuer;
    payment.cardBrand = brand;
    // The empty gateway name makes amountCharged choose the entry by brand.
    payment.charged = amountCharged(*session, p, "", brand);
    // Only noted in the payment: the reply is the same as for a good card, so the client does not
    // learn of it here.
    payment.declined = contains(config_.declinedCards, *digits);
    return cardPaymentAccepted(*session, payment, request.pagesBase);
}

ServiceReply GatewayModel::payWithSavedCard(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("fail", "Invalid device registration");
    Session* session = sessionByLogin(paramOr(p, "session_key"));
    if (!session) return refused("fail", "Invalid or expired session");
    // Required here, unlike for a new card: the saved cards are found through the customer, so a
    // guest has none to pay with.
    const CustomerLogin* login = customerLogin(paramOr(p, "token"), paramOr(p, "reg_id"));
    if (!login) return refused("fail", "Session expired, please login again");
    const Customer& c = customerCreatingIfNeeded(login->mobile);
    const std::string index = paramOr(p, "cardindex");
    const auto card = std::find_if(c.cards.begin(), c.cards.end(), [&](const SavedCard& s) {
        return !index.empty() && s.cardIndex == index;
    });
    if (card == c.cards.end()) return refused("fail", "Card not found");
    // The brand comes from the stored card, as the request names only its index.
    if (!cvvValid(paramOr(p, "card_cvv"), card->type)) return refused("fail", "Invalid CVV");
    if (cvvRefused(paramOr(p, "card_cvv"))) return refused("fail", kRefusedCVVMessage);
    // Only the masked number is stored, so this match needs the mask to leave the first six digits
    // readable.
    if (auto problem = checkEMIAndOffer(p, bin(card->cardNo))) return refused("fail", *problem);

    Payment payment;
    payment.cardType = card->type + "-" + card->bankName;
    payment.cardNo = card->cardNo;
    payment.cardIssuer = card->bankName;
    payment.cardBrand = card->type;
    payment.charged = amountCharged(*session, p, "", card->type);
    return cardPaymentAccepted(*session, payment, request.pagesBase);
}

// ---- EMI and offers lists ----

ServiceReply GatewayModel::emiList(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("fail", "Invalid device registration");
    // The lists take the session as "session_id", where the payments take it as "session_key"; the
    // lookup is the same.
    const Session* session = sessionByLogin(paramOr(p, "session_id"));
    if (!session) return refused("fail", "Invalid or expired session");
    Json banks = Json::array();
    for (const EMIBank& b : config_.emiBanks) {
        Json tenureList = Json::array();
        Json tenureDesc = Json::array();
        // Fills two lists side by side, in the same order: the plain tenures and their texts.
        for (std::int64_t months : b.tenures) {
            tenureList.push_back({{"tenure", months}});
            // The amount split evenly, with no interest: 12000 over 6 months is 2000 a month. A
            // tenure of 0 or less shows the whole amount, which avoids a division by zero.
            const double monthly =
                months > 0 ? session->amount / static_cast<double>(months) : session->amount;
            tenureDesc.push_back(
                {{"tenure", months},
                 {"desc", std::to_string(months) + "&nbsp;Months&nbsp;EMI: BDT&nbsp;" +
                              money(monthly) + "&nbsp;per&nbsp;month"}});
        }
        banks.push_back(
            {{"emiBankID", b.bankId},
             {"emiBankTenureList", tenureList},
             {"emiBankTenureDesc", tenureDesc},
             {"bankName", b.bankName},
             {"binList", b.bins},
             {"bankLogo", request.pagesBase + "/gw/images/emi-" + percentEncode(b.bankId) + ".png"},
             {"redirectGWPath", ""}});
    }
    // "data" is nested twice, and the banks sit in the inner one, beside the action status.
    return jsonReply(Json{{"status", "success"},
                          {"message", "EMI list"},
                          {"data",
                           {{"status", "success"},
                            {"data",
                             {{"actionStatus", "success"},
                              {"emi", banks},
                              {"msgToDisplay", ""},
                              {"systemMesg", ""}}}}}});
}

ServiceReply GatewayModel::offerList(const ServiceRequest& request) {
    const Params& p = request.params;
    if (!device(p)) return refused("fail", "Invalid device registration");
    const Session* session = sessionByLogin(paramOr(p, "session_id"));
    if (!session) return refused("fail", "Invalid or expired session");
    // The offers are written straight to text, and jsonReplyWithRaw puts that text where
    // `kRawPlaceholder` stands in the reply. The array and every object in it must therefore be
    // closed before text() is taken.
    JsonText offers;
    offers.beginArray();
    const std::string terms = request.pagesBase + "/gw/apps/terms.php";
    const std::string regularPrice = money(session->amount);
    for (const Offer& o : config_.offers) {
        const double discount = discountOf(o, session->amount);
        // A set, so each digit is listed once and in order: the BINs "520000", "411111" and
        // "455555" give "4" and "5".
        std::set<std::string> firstDigits;
        for (const std::string& b : o.allowedBins) {
            // An empty BIN would otherwise add an empty string to the digits.
            if (!b.empty()) firstDigits.insert(b.substr(0, 1));
        }
        std::vector<std::string> gateways;
        if (o.visa) gateways.push_back("visacard");
        if (o.master) gateways.push_back("mastercard");
        if (o.amex) gateways.push_back("amexcard");
        // A configured description is sent as it is, so it may hold markup. The one made here is
        // markup too, so the title and date are escaped before they go in.
        const std::string description = o.description.empty()
                                            ? "<p><b>" + htmlEscape(o.title) +
                                                  "</b></p><p>Up to BDT " + money(o.maxDiscount) +
                                                  " off, until " + htmlEscape(o.endDate) + ".</p>"
                                            : o.description;
        // `payableAMT` uses the same discountOf as amountCharged, so the price listed is the one
        // charged when the offer is taken. An offer with a payment page of its own leads to the
        // checkout with its id as the method; any other gives its configured path.
        offers.beginObject()
            .member("priority", o.priority)
            .member("AvailDiscountId", o.id)
            .member("discountTitle", o.title)
            .member("is_visa", o.visa ? "1" : "0")
            .member("is_master", o.master ? "1" : "0")
            .member("is_amex", o.amex ? "1" : "0")
            .member("is_other_card", "0")
            .member("is_ib", "0")
            .member("is_wallet", "0")
            .member("offerStartOnDate", o.startDate)
            .member("offerEndOnDate", o.endDate)
            .member("offerDesc", description)
            .member("gateway", gateways)
            .member("disIMGPath",
                    request.pagesBase + "/gw/images/offer-" + percentEncode(o.id) + ".png")
            .member("MaxDisAmt", money(o.maxDiscount))
            .member("disPercentage", money(o.percentage))
            .member("firstDigitAllowed",
                    std::vector<std::string>(firstDigits.begin(), firstDigits.end()))
            .member("allowedBIN", o.allowedBins)
            .member("isCouponEnable", std::int64_t{0})
            .member("termNConditionURL", terms)
            .member("redirectGWPath",
                    o.ownPaymentPage ? request.pagesBase + "/gw/apps/checkout.php?session=" +
                                           session->key + "&method=" + percentEncode(o.id)
                                     : o.redirectGatewayPath)
            .member("regularPrice", regularPrice)
            .member("payableAMT", money(session->amount - discount))
            .endObject();
    }
    offers.endArray();
    return jsonReplyWithRaw(Json{{"status", "success"},
                                 {"message", "Offer list"},
                                 {"data",
                                  {{"status", "success"},
                                   {"data",
                                    {{"actionStatus", "success"},
                                     {"discountList", kRawPlaceholder},
                                     {"msgToDisplay", ""},
                                     {"systemMesg", ""}}}}}},
                            offers.text());
}

}  // namespace gateway_sim::detail
