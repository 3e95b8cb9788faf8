/*
 * Works out the service addresses from the settings, and reads screen metrics and fonts from the
 * platform. A service address is a host stripped of its trailing slashes plus a fixed path that
 * begins with one, so a host setting may end in a slash or not.
 */
#include "kestrova/core/K.h"

#include "kestrova/core/Settings.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::K {

namespace {

// A host base address without a trailing slash, so that paths join with exactly one.
std::string host(const std::string& base) {
    // Works on a copy, leaving the setting as it is. `name//` becomes `name`, and a base of
    // slashes alone becomes empty.
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

std::string servicePath(BaseURL service) {
    switch (service) {
        case BaseURL::SDKInit: return "/gwprocess/v4/";
        case BaseURL::Customer: return "/securepay/api.php/";
        case BaseURL::TransactionQuery: return "/validator/api/";
    }
    // No enumerator gets here; only a value cast from outside them would.
    return "/";
}

}  // namespace

std::string sandboxURL(BaseURL service) {
    return host(Settings::shared().sandboxHost()) + servicePath(service);
}

std::string liveURL(BaseURL service) {
    const Settings& settings = Settings::shared();
    // Customer alone has a live host of its own; the other two services share the payment host.
    const std::string& live =
        service == BaseURL::Customer ? settings.liveCustomerHost() : settings.livePaymentHost();
    return host(live) + servicePath(service);
}

namespace Transaction {
std::string resultURL() { return Settings::shared().resultPageURL(); }
}  // namespace Transaction

namespace UI {

double statusBarHeight() {
    static const double height = platform::UIApplication::shared().statusBarFrame().height();
    return height;
}

double bottomSafeAreaInset() {
    // Asked at each call, unlike the status bar's height, because the inset changes with rotation
    // and with the key window.
    auto window = platform::UIApplication::shared().keyWindow();
    return window ? window->safeAreaInsets().bottom : 0;
}

platform::UIFont font(FontStyle style, double size) {
    switch (style) {
        case FontStyle::medium:
        case FontStyle::bold: return platform::UIFont::boldSystemFont(size);
        case FontStyle::italic:
        case FontStyle::boldItalic: return platform::UIFont::italicSystemFont(size);
        // These leave the switch for the plain font below.
        case FontStyle::regular:
        case FontStyle::thin: break;
    }
    return platform::UIFont::systemFont(size);
}

}  // namespace UI

namespace StaticUrl {
std::string helpVideo() { return Settings::shared().helpVideoURL; }
std::string documentation() { return host(Settings::shared().liveCustomerHost()) + "/docs"; }
}  // namespace StaticUrl

}  // namespace kestrova::K
