#include "kestrova/core/Settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova {

namespace {

bool startsWithHTTPS(std::string_view text) {
    constexpr std::string_view prefix = "https://";
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Whether `label` reads as a number to a URL parser that takes the older forms of IPv4 addresses
// (decimal, octal "0177" or hexadecimal "0x7f" parts, fewer than four of them): libcurl turns
// "0x7f.1" or "0x7f000001" into 127.0.0.1, so a name whose last label is such a number is an
// address in disguise, not a name.
bool readsAsNumber(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        label.remove_prefix(2);
        return std::all_of(label.begin(), label.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    }
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Why `host` is neither a valid host name nor a valid address; none when it is one. `bracketed`
// says whether it stood in brackets, where only an IPv6 address may stand (an IPvFuture literal
// such as "[v1.fe]" is well-formed but names nothing a connection can reach).
std::optional<std::string> hostFault(const std::string& host, bool bracketed) {
    const auto quoted = "\"" + host + "\"";
    if (bracketed || host.find(':') != std::string::npos) {
        in6_addr v6{};
        if (!bracketed || inet_pton(AF_INET6, host.c_str(), &v6) != 1)
            return quoted + " is not a valid IPv6 address";
        return std::nullopt;
    }
    // Four decimal parts without leading zeros only: glibc's inet_pton refuses fewer parts, octal
    // and hexadecimal forms, which other parsers would read as another address.
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
        in_addr v4{};
        if (inet_pton(AF_INET, host.c_str(), &v4) != 1) {
            return quoted + " is not a valid IPv4 address";
        }
        return std::nullopt;
    }
    if (const std::size_t dot = host.rfind('.');
        readsAsNumber(std::string_view(host).substr(dot == std::string::npos ? 0 : dot + 1))) {
        return quoted + " is not a valid IPv4 address (four decimal parts) nor a host name";
    }
    constexpr std::size_t kMaximumName = 253, kMaximumLabel = 63;
    if (host.size() > kMaximumName) return "the host name is longer than 253 characters";
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label = std::string_view(host).substr(start, dot - start);
        if (label.empty()) return "the host name " + quoted + " has an empty label";
        if (label.size() > kMaximumLabel) {
            return "the host name " + quoted + " has a label longer than 63 characters";
        }
        for (const char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
                return "the host name " + quoted + " holds the character '" + std::string(1, c) +
                       "'";
            }
        }
        if (label.front() == '-' || label.back() == '-') {
            return "the host name " + quoted + " has a label that starts or ends with a hyphen";
        }
        if (dot == host.size()) return std::nullopt;
        start = dot + 1;
    }
}

// Why `text` is not a well-formed absolute https address with a valid host, a port (when given)
// in range, and neither user information nor a fragment; none when it is one.
std::optional<std::string> httpsAddressFault(const std::string& text) {
    if (!startsWithHTTPS(text)) return "not an https:// address";
    if (text.find('#') != std::string::npos) return "a fragment (#) is not allowed";
    const std::string_view rest = std::string_view(text).substr(8);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.find('@') != std::string_view::npos) return "user information is not allowed";
    const auto url = platform::URL::make(text);
    if (!url) return "not a well-formed address";
    if (url->host().empty()) return "no host";
    if (url->port() && (*url->port() < 1 || *url->port() > 65535)) {
        return "the port is not between 1 and 65535";
    }
    if (authority.back() == ':') return "a colon without a port";
    return hostFault(url->host(), authority.front() == '[');
}

bool refuse(std::string* reason, std::string why) {
    if (reason) *reason = std::move(why);
    return false;
}

bool setHost(std::string& setting, const std::string& address, std::string* reason) {
    std::string trimmed = address;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    if (auto fault = httpsAddressFault(trimmed)) return refuse(reason, std::move(*fault));
    // Scheme and authority only: no path, no query.
    if (trimmed.find_first_of("/?", 8) != std::string::npos) {
        return refuse(reason, "a host address has no path or query");
    }
    setting = std::move(trimmed);
    return true;
}

}  // namespace

bool Settings::setSandboxHost(const std::string& address, std::string* reason) {
    return setHost(sandboxHost_, address, reason);
}

bool Settings::setLivePaymentHost(const std::string& address, std::string* reason) {
    return setHost(livePaymentHost_, address, reason);
}

bool Settings::setLiveCustomerHost(const std::string& address, std::string* reason) {
    return setHost(liveCustomerHost_, address, reason);
}

std::string Settings::resultPageURL() const {
    if (resultPageURL_) return *resultPageURL_;
    return livePaymentHost_ + "/gw/apps/result.php";
}

bool Settings::setResultPageURL(const std::optional<std::string>& address, std::string* reason) {
    if (address) {
        if (auto fault = httpsAddressFault(*address)) return refuse(reason, std::move(*fault));
    }
    resultPageURL_ = address;
    return true;
}

bool Settings::setExtraTrustAnchorFiles(std::vector<std::string> pemPaths, std::string* error) {
    // One loader checks and reads the files for every load, the web view's pages included.
    if (!platform::URLSession::setExtraTrustAnchorFiles(pemPaths, error)) return false;
    extraTrustAnchorFiles_ = std::move(pemPaths);
    return true;
}

std::size_t Settings::maximumReplyBytes() const {
    return platform::URLSession::maximumBodyBytes();
}

bool Settings::setMaximumReplyBytes(std::size_t bytes) {
    return platform::URLSession::setMaximumBodyBytes(bytes);
}

std::optional<double> Settings::requestDeadline() const {
    return platform::URLSession::taskDeadline();
}

bool Settings::setRequestDeadline(std::optional<double> seconds, std::string* reason) {
    return platform::URLSession::setTaskDeadline(seconds, reason);
}

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

}  // namespace kestrova
