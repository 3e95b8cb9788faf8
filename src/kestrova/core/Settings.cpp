#include "kestrova/core/Settings.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/uikit/ImageDecoder.h"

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

// A well-formed absolute https address with a host, a port (when given) in range, and neither user
// information nor a fragment.
bool isUsableHTTPSAddress(const std::string& text) {
    if (!startsWithHTTPS(text)) return false;
    if (text.find('#') != std::string::npos) return false;
    const auto url = platform::URL::make(text);
    if (!url || url->host().empty()) return false;
    const std::string_view rest = std::string_view(text).substr(8);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.find('@') != std::string_view::npos) return false;
    if (url->port() && (*url->port() < 1 || *url->port() > 65535)) return false;
    if (authority.back() == ':') return false;  // a colon without a port
    return true;
}

// The host address without trailing slashes when it is scheme and authority alone; none otherwise.
std::optional<std::string> hostAddress(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    if (!isUsableHTTPSAddress(trimmed)) return std::nullopt;
    // Scheme and authority only: no path, no query.
    if (trimmed.find_first_of("/?", 8) != std::string::npos) return std::nullopt;
    return trimmed;
}

bool setHost(std::string& setting, const std::string& address) {
    auto host = hostAddress(address);
    if (!host) return false;
    setting = std::move(*host);
    return true;
}

}  // namespace

bool Settings::setSandboxHost(const std::string& address) {
    return setHost(sandboxHost_, address);
}

bool Settings::setLivePaymentHost(const std::string& address) {
    return setHost(livePaymentHost_, address);
}

bool Settings::setLiveCustomerHost(const std::string& address) {
    return setHost(liveCustomerHost_, address);
}

std::string Settings::resultPageURL() const {
    if (resultPageURL_) return *resultPageURL_;
    return livePaymentHost_ + "/gw/apps/result.php";
}

bool Settings::setResultPageURL(const std::optional<std::string>& address) {
    if (address && !isUsableHTTPSAddress(*address)) return false;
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

std::size_t Settings::maximumImagePixels() const {
    return platform::maximumImagePixels();
}

bool Settings::setMaximumImagePixels(std::size_t pixels) {
    return platform::setMaximumImagePixels(pixels);
}

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

}  // namespace kestrova
