#pragma once

// What the simulated gateway knows and answers: the store it accepts, what a new checkout session
// looks like, the customers with their saved cards, the EMI banks and the discount offers.
// Plain data: tests change it with Simulator::configure() while the simulator runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gateway_sim {

enum class Host;

// One payment method offered in a session reply's "desc" list.
struct GatewayEntry {
    std::string name{};  // e.g. "bkash"; also the method name on the simulator's payment page
    std::string
        type{};  // "mobilebanking", "internetbanking", "othercards", "visa", "master", "amex"
    std::string charge = "0.00";  // the fee through this gateway, added to the amount
    bool autoSelect = false;      // sent as "autoselect" "1" (else "0")
    std::string gw{};             // the "gw" text of the entry; the name when empty
    std::string rFlag = "1";      // "r_flag"
    // Absent: the simulator's own payment page for this gateway, which ends at the session's
    // result address. Present: sent as it stands.
    std::optional<std::string> redirectGatewayURL{};
    // Absent: the simulator's own image of this gateway, beside its pages. Present: sent as it
    // stands (a gateway whose page and logo are served from another server).
    std::optional<std::string> logo{};
};

// One saved card of a customer, as the customer service lists it under "cardNos".
struct SavedCard {
    std::string cardIndex{};     // "cardindex"
    std::string cardNo{};        // as sent, masked: first six digits, X's, last four
    std::string bankName{};      // "bankName"
    std::string type{};          // "VISA", "MASTERCARD", "AMEX"
    std::string friendlyName{};  // "friendlyName"
    std::int64_t withoutOTP = 0;
};

// A customer of the gateway, found by mobile number (11-digit local form, "017…").
struct Customer {
    std::string mobile{};
    std::string firstName{};
    std::string lastName{};
    std::string email{};
    std::vector<SavedCard> cards{};
};

// A bank that offers instalments for some card BINs.
struct EMIBank {
    std::string bankId{};                 // "emiBankID"
    std::string bankName{};               // "bankName"
    std::vector<std::string> bins{};      // "binList", whole six-digit prefixes
    std::vector<std::int64_t> tenures{};  // months, e.g. 3, 6, 12
};

// A discount offer of the offers list.
struct Offer {
    std::string id{};                        // "AvailDiscountId"
    std::string title{};                     // "discountTitle"
    double percentage = 0;                   // discount in percent of the session amount
    double maxDiscount = 0;                  // the largest discount ("MaxDisAmt"); 0 means no limit
    std::vector<std::string> allowedBins{};  // "allowedBIN"
    bool visa = false, master = false, amex = false;
    std::string startDate = "2024-01-01";
    std::string endDate = "2099-12-31";
    std::string description{};  // "offerDesc", HTML; a default is made from the title
    std::string
        redirectGatewayPath{};  // "redirectGWPath"; blank means the offer is applied in place
    // "redirectGWPath" is the session's own payment page (its "Pay" takes the payment with the
    // offer's id as the method), as a gateway's offer that pays on its own page gives it; set,
    // it replaces `redirectGatewayPath`.
    bool ownPaymentPage = false;
    std::int64_t priority = 1;
};

// The ten theme colours of a session reply, six hex digits without "#".
struct DesignColours {
    std::string mainBackground = "F2F4F4";
    std::string mainFont = "1C2833";
    std::string titleBackground = "FFFFFF";
    std::string titleFont = "1C2833";
    std::string yesButtonBackground = "2E86C1";
    std::string yesButtonFont = "FFFFFF";
    std::string noButtonBackground = "D5D8DC";
    std::string noButtonFont = "1C2833";
    std::string primary = "2E86C1";
    std::string active = "1B4F72";
};

// The card payments' reply when the CVV is all zeros ("000", an AMEX's "0000"), for a new card and
// a saved card alike: the gateway refuses the payment (status "fail") and opens no page.
inline constexpr const char* kRefusedCVVMessage = "Transaction declined: the CVV does not match";

// How a successful card payment names its next page.
enum class CardPageKind {
    Address,  // "type" "moto", "url" an address on the simulator that ends at the result address
    HTML,     // "type" "html", "url" the page itself as HTML text
};

struct SimulatorConfig {
    // The store credentials that the session and transaction-query services accept.
    std::string storeId = "kestrovatest";
    std::string storePassword = "kestrovatest@sim";
    std::string storeName = "Kestrova Test Store";

    // What a new checkout session carries.
    std::vector<GatewayEntry> gateways = defaultGateways();
    DesignColours design{};
    std::optional<std::int64_t> timeoutMinutes = 30;  // "timeoutinMin"; absent: key left out
    std::optional<std::string> defaultTab = "c";      // "default_tab"
    std::int64_t emiStatus = 1;                       // "emi_status"
    std::int64_t offerStatus = 1;                     // "offer_status"
    // "cust_mobile": this when set, else the request's "cus_phone" (in local form when it is a
    // mobile number), else left out.
    std::optional<std::string> customerMobile{};
    // "CustomerName": this when set, else the name of the known customer of that mobile, else left
    // out.
    std::optional<std::string> customerName{};

    // The status that a payment on the gateway's page (its "pay" link, also the end of a card
    // payment) records for its session, unless a test set the session's own with
    // Simulator::setTransactionStatus() before. It picks where the "pay" link leads: "VALID" or
    // "VALIDATED" to the session's success address, "CANCELLED" to its cancel address, anything
    // else to its fail address. The "cancel" link records "CANCELLED" and leads to the cancel
    // address. The transaction query reports the recorded status; a session that neither link
    // has ended (and no test has set) is "UNATTEMPTED".
    std::string finalStatus = "VALID";

    // Test cards the gateway's bank declines, as a sandbox's documented numbers (digits only): a
    // new-card payment with one is taken and its page opens, but "Pay" there records "FAILED" for
    // the session (unless a test set the session's own status) and leads to its fail address, so
    // the transaction query answers FAILED with the card's details. Any other valid number pays.
    std::vector<std::string> declinedCards = {"4000000000000002"};

    // The transaction query as a reply rewritten on its way would read: every session reported
    // as an order of this amount ("currency_amount", and charged as "amount") or in this currency
    // ("currency_type"), whatever it was opened for, so that a host tests its order check.
    std::optional<double> queryAmount{};
    std::optional<std::string> queryCurrency{};

    // When set, the session service refuses every session with this reason (status "FAILED" and
    // the reason as "failedreason"), as the gateway does for a store it does not serve.
    std::optional<std::string> sessionRefusal{};

    // The key that makes and checks the device registrations of the customer service: each
    // registration id carries a code made from it with this key, and its encryption key is made
    // from the id with it, so a registration stays valid for every simulator that has the same key
    // (one restarted, say) and needs no memory of its own. Empty: a random key of this simulator's
    // own, whose registrations end with it.
    std::string registrationKey{};

    // How the values the gateway hands out are written. By default short codes: 48 hexadecimal
    // digits for a registration id, 32 for its encryption key and a session key, 24 for a login
    // session, 40 for a customer session. Real services hand longer ones, which a client must
    // take as they are.
    struct HandedValues {
        // Above 0: the registration id, session key, login session and customer session are
        // tokens signed with the registration key (a header, claims and a signature, each in
        // base64url, joined by dots, as JSON web tokens are) of about this many bytes.
        std::size_t tokenBytes = 0;
        // The encryption key of every registration: a code made from its id, or the gateway's RSA
        // public key (one for the simulator's life, of `rsaBits`) in base64 on one line or as PEM
        // with its newlines.
        enum class EncryptionKey { Code, RSABase64, RSAPEM };
        EncryptionKey encryptionKey = EncryptionKey::Code;
        int rsaBits = 2048;
    };
    HandedValues handed{};

    // The customer service.
    // The one-time password every text message carries, as a sandbox's fixed test code; empty: a
    // random code for each message.
    std::string oneTimePassword{};
    std::vector<Customer> customers = defaultCustomers();
    std::vector<EMIBank> emiBanks = defaultEMIBanks();
    std::vector<Offer> offers = defaultOffers();
    CardPageKind cardPageKind = CardPageKind::Address;

    // Where the certificate authority is kept across restarts, read when the simulator is made: a
    // folder of its owner's only (made 0700 when missing; a wider one is narrowed), holding
    // `authority.pem` (the authority's key and certificate) and `ca.pem` (the certificate to
    // trust), both 0600, made at the first start and read at every later one, so that a client
    // that trusts `ca.pem` outlives a restart. A folder or file that is a symbolic link or another
    // user's, a file open to others or one that holds no authority is refused with the reason.
    // Empty: an authority of this simulator's own, gone with it (tests).
    std::string stateDirectory{};

    // Fixed ports (0: any free port), for the program; tests leave them at 0.
    int sandboxPort = 0;
    int livePaymentPort = 0;
    int liveCustomerPort = 0;
    // The base address ("https://host:port") its replies give for the gateway's pages and images,
    // as when a proxy stands in front of the live payment host; empty: that host's own address.
    std::string pagesBase{};
    // How long a kept-alive connection waits for its next request before the server closes it;
    // read by start(). Each reply that keeps its connection announces it, in whole seconds
    // rounded up, as Apache does (`Keep-Alive: timeout=5, max=1000`).
    double idleTimeoutSeconds = 5;
    // false: the replies keep their connections for that time without a word of it (no
    // `Keep-Alive` field), as nginx and load balancers do; read by start().
    bool announcesKeepAlive = true;
    // A test's clock (seconds, any thread) that the kept connections' idle time (read by start())
    // and the scripted delays that ask for it (`delayOnTestsClock`, read with each request) are
    // counted on instead of the wall, so that a test which moves its clock meets the server's idle
    // close and delayed replies when its own time says (Simulator::clockMoved); none: the wall.
    std::function<double()> clock{};
    // How long a new connection has for its TLS handshake and the start of its first request
    // before the server closes it; read by start().
    double handshakeTimeoutSeconds = 10;
    // How long a request has, from its first byte, for its head to arrive whole, and again for its
    // body (a second more for each 64 KiB it declares), before the server closes its connection
    // (a request is served only once it is whole); read by start().
    double requestTimeoutSeconds = 10;

    // Told of each request by method and path only (never query, body or headers).
    std::function<void(Host, const std::string& method, const std::string& path)> requestLogger{};
    // Told why the session service refused to open a session: the reason its reply carries as
    // "failedreason" (a wrong store login, a missing or invalid value), never a value sent.
    std::function<void(Host, const std::string& path, const std::string& reason)> refusalLogger{};

    static std::vector<GatewayEntry> defaultGateways();
    static std::vector<Customer> defaultCustomers();
    static std::vector<EMIBank> defaultEMIBanks();
    static std::vector<Offer> defaultOffers();
};

}  // namespace gateway_sim
