#pragma once

// The simulated gateway's real behaviour behind the transport: sessions, device registrations,
// customers and their logins, card payments and the pages that end at the result address.
// One lock guards all of it; the servers call handle() from their own threads.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway-sim/FormCodec.h"
#include "gateway-sim/HandedValues.h"
#include "gateway-sim/Simulator.h"
#include "gateway-sim/SimulatorConfig.h"

namespace gateway_sim::detail {

struct ServiceRequest {
    Host host;
    std::string method;
    std::string path;
    Pairs params;           // the body's pairs for a POST, the query's for a GET
    std::string pagesBase;  // base address of the live payment host, where the pages live
};

struct ServiceReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::string location;  // a redirect when not empty
};

class GatewayModel {
public:
    explicit GatewayModel(SimulatorConfig config);

    ServiceReply handle(const ServiceRequest& request);

    SimulatorConfig config() const;
    void setConfig(SimulatorConfig config);
    void configure(const std::function<void(SimulatorConfig&)>& edit);

    std::vector<std::string> sessionKeys() const;
    std::optional<std::string> loginSession(const std::string& sessionKey) const;
    void setTransactionStatus(const std::string& sessionKey, const std::string& status);
    int paymentsTaken(const std::string& sessionKey) const;
    std::optional<std::string> transactionStatus(const std::string& sessionKey) const;

    DeviceCredentials registerDevice(const std::string& deviceId);
    std::string openCustomerSession(const std::string& regId, const std::string& mobile);
    bool endCustomerSession(const std::string& customerSession);
    std::optional<std::string> lastOneTimePassword(const std::string& mobile) const;
    std::vector<SavedCard> savedCards(const std::string& mobile) const;

private:
    struct Payment {
        std::string method;  // a gateway name, or "card"
        std::string cardType, cardNo, cardIssuer, cardBrand;
        std::string bankTranId;
        double charged = 0;     // what the customer was charged, fee or offer included
        bool declined = false;  // a declined test card: "Pay" on its page records "FAILED"
    };
    struct Session {
        std::string key;
        std::string loginSession;
        std::string tranId;
        double amount = 0;
        std::string currency;
        std::string successURL, failURL, cancelURL;
        std::optional<std::string> values[4];  // value_a … value_d
        std::optional<std::string> status;     // set by a test, or by the payment page
        bool statusFromTest = false;           // a test's status stands through a payment
        std::optional<Payment> payment;
        std::string openedAt;
        // Payments its page took with a paid outcome: a session is paid once, so at most 1.
        int paymentsTaken = 0;
    };
    struct CustomerLogin {
        std::string regId;
        std::string mobile;
    };
    struct PendingCode {
        std::string code;
        std::string regId;
        int wrongAttempts = 0;
    };

    using Params = Pairs;

    // Routing (lock held).
    ServiceReply route(const ServiceRequest& request);

    // The session service and the transaction query.
    ServiceReply openSession(const ServiceRequest& request);
    ServiceReply queryTransaction(const ServiceRequest& request);

    // The customer service.
    ServiceReply registerDeviceRequest(const ServiceRequest& request);
    ServiceReply sendCode(const ServiceRequest& request, bool resend);
    ServiceReply verifyCode(const ServiceRequest& request);
    ServiceReply loginStatus(const ServiceRequest& request);
    ServiceReply logoff(const ServiceRequest& request);
    ServiceReply deleteCard(const ServiceRequest& request);
    ServiceReply payWithNewCard(const ServiceRequest& request);
    ServiceReply payWithSavedCard(const ServiceRequest& request);
    ServiceReply emiList(const ServiceRequest& request);
    ServiceReply offerList(const ServiceRequest& request);

    // The gateway's pages.
    ServiceReply checkoutPage(const ServiceRequest& request);
    ServiceReply resultPage();
    ServiceReply infoPage(const std::string& title) const;

    // Helpers (lock held).
    // Whether the pairs carry a registration this gateway issued, with its encryption key.
    bool device(const Params& params) const;
    DeviceCredentials issueRegistration();
    std::string encryptionKeyOf(const std::string& regId) const;
    std::string registrationCode(const std::string& text) const;
    const std::string& registrationKey() const;
    // A new value handed out for `subject`: a signed token when the configuration asks for
    // tokens, else `code`.
    std::string handedValue(std::string_view subject, std::string code) const;
    const CustomerLogin* customerLogin(const std::string& token, const std::string& regId) const;
    Session* sessionByKey(const std::string& key);
    Session* sessionByLogin(const std::string& loginSession);
    Customer* customer(const std::string& mobile);
    Customer& customerCreatingIfNeeded(const std::string& mobile);
    std::string status(const Session& session) const;
    std::string outcomeAddress(const Session& session, const std::string& pagesBase) const;
    std::string cardPaymentPage(const Session& session, const std::string& pagesBase) const;
    ServiceReply cardPaymentAccepted(Session& session, Payment payment,
                                     const std::string& pagesBase);
    std::optional<std::string> checkEMIAndOffer(const Params& params, const std::string& bin) const;
    // What a payment through the gateway named `gateway` (none: the card brand's gateway) is
    // charged: the offer's amount when the pairs apply one, else the session's amount with the
    // gateway's fee.
    double amountCharged(const Session& session, const Params& params, const std::string& gateway,
                         const std::string& cardBrand) const;
    std::string issueCustomerSession(const std::string& regId, const std::string& mobile);

    mutable std::mutex mutex_;
    SimulatorConfig config_;
    std::vector<Session> sessions_;
    const std::string ownRegistrationKey_;  // when the configuration names none
    // The gateway's RSA key, made when a registration first hands it (of `rsaKeyBits_`).
    mutable std::optional<RSAPublicKey> rsaKey_;
    mutable int rsaKeyBits_ = 0;
    std::map<std::string, CustomerLogin> customerLogins_;  // by customer session
    std::map<std::string, PendingCode> pendingCodes_;      // by mobile (local form)
    std::int64_t nextCardIndex_ = 1000;
};

}  // namespace gateway_sim::detail
