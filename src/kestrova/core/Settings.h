#pragma once
// Settings of the library that a host (or a test) may change in code before the first start:
// where the gateway's services live, which extra certificate authorities to trust, and the support
// details that the texts and links show. Read on the main thread; change them only before a
// payment starts.
//
// The service addresses are checked when they are set: a setter refuses an address that the
// gateway client could not use (it returns false, says why in `reason` when given, and the
// setting keeps its value), so every address that the client builds from them is a valid one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct Settings {
    // Base addresses of the gateway's hosts: "https://" and an authority (host name or address and
    // an optional port), such as "https://127.0.0.1:8443"; trailing slashes are dropped. The
    // sandbox host serves all three services; the live payment host serves the session and
    // transaction-query services and the result page; the live customer host serves the customer
    // service and the documentation page. Anything else (another scheme, a path, a query, a
    // fragment, user information, blanks, an empty text) is refused, and so is a host that is
    // neither a valid host name (dot-separated labels of 1 to 63 letters, digits and hyphens, not
    // starting or ending with a hyphen, 253 characters at most, the last label not a number such
    // as "1" or "0x7f") nor a dotted-decimal IPv4 address (four decimal parts, no leading zeros)
    // nor a bracketed IPv6 address. Shorter, octal or hexadecimal forms ("0x7f.1", "0x7f000001")
    // and other bracketed literals ("[v1.fe]") are refused.
    const std::string& sandboxHost() const { return sandboxHost_; }
    const std::string& livePaymentHost() const { return livePaymentHost_; }
    const std::string& liveCustomerHost() const { return liveCustomerHost_; }
    [[nodiscard]] bool setSandboxHost(const std::string& address, std::string* reason = nullptr);
    [[nodiscard]] bool setLivePaymentHost(const std::string& address,
                                          std::string* reason = nullptr);
    [[nodiscard]] bool setLiveCustomerHost(const std::string& address,
                                           std::string* reason = nullptr);

    // The gateway's result page: "/gw/apps/result.php" on the live payment host, unless set. A set
    // address must be an absolute "https://" address with a host as above, without a fragment or
    // user information; none returns to the default.
    std::string resultPageURL() const;
    [[nodiscard]] bool setResultPageURL(const std::optional<std::string>& address,
                                        std::string* reason = nullptr);

    // Certificate files (PEM) trusted besides the system's roots by the gateway client and the web
    // view. Verification is never turned off. Every path must name a readable regular file of at
    // most 4 MiB holding at least one certificate and no malformed or foreign PEM block, else the
    // list is refused (false, the reason naming the file in `error` when given) and the one in
    // force stays; an empty list trusts the system's roots alone.
    const std::vector<std::string>& extraTrustAnchorFiles() const { return extraTrustAnchorFiles_; }
    [[nodiscard]] bool setExtraTrustAnchorFiles(std::vector<std::string> pemPaths,
                                                std::string* error = nullptr);

    // The largest reply body the client accepts, in bytes (default 8 MiB, far above any real
    // reply); a larger reply fails its request. 0 is refused.
    std::size_t maximumReplyBytes() const;
    [[nodiscard]] bool setMaximumReplyBytes(std::size_t bytes);
    // The most one request may take from start to end, in seconds, however the server drips its
    // reply; none (the default): twice the request's time-out. Images keep their own shorter
    // limits (10 s without progress, 20 s in all) under it. A value that cannot be kept is refused
    // (false, why in `reason` when given, and the setting keeps its value): one that is not a
    // positive finite number, shorter than a millisecond or longer than 1e9 seconds.
    std::optional<double> requestDeadline() const;
    [[nodiscard]] bool setRequestDeadline(std::optional<double> seconds,
                                          std::string* reason = nullptr);

    // The embed address of the help screen's video: an https address. The help screen's web view
    // loads it and nothing else, and loads nothing when it is not an https address.
    std::string helpVideoURL = "https://www.youtube.com/embed/kestrova-checkout-help";

    // The customer-care telephone number that ends the customer-care text in both languages.
    // The text follows this number each time it is read, so a change shows from the next screen
    // that shows the text.
    std::string customerCarePhone = "16710";

    // The support screen's channels. The social network's app address of the maker's page, with
    // the web page of the same page opened instead when no app can open it; the support e-mail
    // address (opened as "mailto:" and the address). The telephone channel dials
    // `customerCarePhone` ("tel://" and the number). A channel whose address is not a valid
    // address opens nothing.
    std::string messengerAppURL = "fb://profile/104729221024384";
    std::string messengerWebURL = "https://www.facebook.com/kestrova";
    std::string supportEmailAddress = "support@kestrova.com";

    static Settings& shared();

private:
    std::string sandboxHost_ = "https://sandbox.kestrova.com";
    std::string livePaymentHost_ = "https://securepay.kestrova.com";
    std::string liveCustomerHost_ = "https://customer.kestrova.com";
    std::optional<std::string> resultPageURL_;
    std::vector<std::string> extraTrustAnchorFiles_;
};

}  // namespace kestrova
