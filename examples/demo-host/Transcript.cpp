/*
 * Writes a checkout down as text: what the customer does, and what the screens show in answer.
 * frontScreen() finds the controller in front, describeFrontScreen() turns it into a few lines by
 * its class, and Transcript::look() writes those lines only when they differ from the last ones
 * written, then adds overlay sentences and toasts found on the window. Values from the screens go
 * through text(), which escapes them, before they join a line. The transcript remembers the last
 * screen, the last overlay sentence and the toasts seen, so the steps can look as often as they
 * like without repeating output.
 */
#include "demo-host/Transcript.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "kestrova/cards/CardsPaymentViewController.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/flow/KestrovaSplashViewController.h"
#include "kestrova/gateways/GatewayGridSelection.h"
#include "kestrova/host/TransactionDetails.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace demo {

namespace {

// Text from the screens as the terminal may show it: every character that is not printable (a
// control such as ESC or NUL, a newline inside a value, a direction override, a zero width) is
// written as its escape, \x1B or \u202E, so that nothing a gateway sends acts on the terminal or
// makes a line of its own. `newlines` keeps the transcript's own line ends.
std::string escaped(std::string_view value, bool newlines = false) {
    std::string out;
    out.reserve(value.size());
    std::size_t offset = 0;
    while (offset < value.size()) {
        const std::size_t start = offset;
        // Decoding moves offset past the character, so the bytes from start to offset are the
        // character as it was sent.
        const char32_t c = kestrova::platform::decodeUTF8At(value, offset);
        if (kestrova::platform::isPrintable(c) || (newlines && c == U'\n')) {
            // Ill-formed bytes read as U+FFFD, which is written as itself.
            if (c == 0xFFFD) {
                kestrova::platform::appendUTF8(out, c);
            } else {
                // A printable character is copied byte for byte instead of being encoded again.
                out.append(value, start, offset - start);
            }
            continue;
        }
        // The longest escape is \U with eight digits, 10 characters and the ending NUL, which
        // fits.
        char code[16];
        std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : c <= 0xFFFF ? "\\u%04X" : "\\U%08X",
                      static_cast<unsigned>(c));
        out += code;
    }
    return out;
}

// A missing value reads as an empty one here; callers that must tell the two apart test the
// optional first.
std::string text(const std::optional<std::string>& value) { return escaped(value.value_or("")); }
std::string text(const std::string& value) { return escaped(value); }

// The class is the object's own, not the reference's, since typeid looks at the dynamic type. The
// namespace is cut off: kestrova::OffersViewController becomes OffersViewController. If demangling
// fails, the raw name is used.
std::string className(const kestrova::platform::UIViewController& controller) {
    const char* mangled = typeid(controller).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    // The demangler allocates its result with malloc, so it is released with free; after a failure
    // the pointer is null, which free accepts.
    std::free(readable);
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The words of an HTML page, its tags left out and white space collapsed.
std::string pageText(const std::string& html) {
    std::string out;
    bool inTag = false;
    bool space = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
            // A tag parts words just as white space does, so "Pay<br>now" reads "Pay now" and not
            // "Paynow".
            space = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                space = true;
            } else {
                // The space is written only when the next word begins, so the text has none at its
                // start or end, and a run of blanks and tags gives just one.
                if (space && !out.empty()) out += ' ';
                space = false;
                out += c;
            }
        }
    }
    return out;
}

std::string segmentTitle(const kestrova::platform::UISegmentedControl& control) {
    const int selected = control.selectedSegmentIndex();
    // A negative index means that no segment is selected, and there is no title to ask for.
    return selected < 0 ? "(none)" : text(control.titleForSegment(selected));
}

// Which view of the card page is up, and what it shows besides the card's digits: the expiry,
// the EMI chosen, the offer line.
void describeCardPage(std::ostringstream& out) {
    auto page = std::dynamic_pointer_cast<kestrova::CardsPaymentViewController>(
        kestrova::paymentHandler().paymentMethodCardDelegate.lock());
    // Without a live card page the tab's line stands alone and nothing is added.
    if (!page) return;
    using kestrova::CardViewUIType;
    const int visible = page->getVisibleView();
    if (visible == kestrova::viewTag(CardViewUIType::LOGIN_VIEW)) {
        out << "  card page: login   \"" << text(page->btnSkipStep()->currentTitle()) << "\"\n";
    } else if (visible == kestrova::viewTag(CardViewUIType::CARD_INPUT_VIEW)) {
        out << "  card page: card form";
        if (!page->tfExpiryDate()->text().empty()) out << "   expiry: " << text(page->tfExpiryDate()->text());
        if (!page->tfAvailEMI()->text().empty()) out << "   EMI: " << text(page->tfAvailEMI()->text());
        out << "\n";
        // A hidden offer section can still hold a text, so both its visibility and its text decide
        // whether the line is written.
        const auto& offer = page->llOfferText();
        if (!page->viewOfferSection()->isHidden() && offer->text() && !offer->text()->empty()) {
            out << "  offer: " << text(offer->text()) << "\n";
        }
    } else if (visible == kestrova::viewTag(CardViewUIType::OTP_VIEW_LOGIN)) {
        out << "  card page: the code sent to the mobile number\n";
    } else if (visible == kestrova::viewTag(CardViewUIType::CARD_LISTVIEW)) {
        const auto cards = kestrova::dataHandler().cardsArray();
        out << "  card page: saved cards (" << (cards ? cards->size() : 0) << ")\n";
    } else {
        // A view without words of its own here is still written down, by its tag number, so that a
        // change to it shows in the transcript.
        out << "  card page: view " << visible << "\n";
    }
}

void describeHome(kestrova::KestrovaHomeViewController& home, std::ostringstream& out) {
    out << "[Payment screen] " << text(home.merchantName()->text()) << "\n";
    out << "  language: " << segmentTitle(*home.languageSegmentControl());
    if (home.timeOutLabel && home.timeOutLabel->text()) out << "   countdown: " << text(home.timeOutLabel->text());
    out << "\n";
    // The name stands in the header's customer line, which a logout hides as a whole.
    const bool lineShown = !home.userStack || !home.userStack->isHidden();
    if (lineShown && home.userName && home.userName->text() && !home.userName->isHidden()) {
        const std::string name = *home.userName->text();
        // A name made of blanks only is treated as no name, and its line is left out.
        if (name.find_first_not_of(' ') != std::string::npos) out << "  customer: " << text(name) << "\n";
    }
    const auto& tabs = home.segmentControl();
    out << "  tab: " << segmentTitle(*tabs) << "\n";
    if (tabs->selectedSegmentIndex() == 0) describeCardPage(out);
    const kestrova::KestrovaDataHandler& data = kestrova::dataHandler();
    // Stays null on the card tab and when no tab is selected, which leaves the gateway line out.
    // The test below also needs the list itself to be present; one that is present but empty still
    // writes "gateways:".
    const std::optional<kestrova::GatewayEntries>* list = nullptr;
    switch (tabs->selectedSegmentIndex()) {
        case 1: list = &data.mobileBankingGW; break;
        case 2: list = &data.internetBankingGW; break;
        default: break;
    }
    if (list && *list) {
        out << "  gateways:";
        for (const auto& entry : **list) {
            const kestrova::Desc& d = *entry;
            // The chosen gateway is matched by its name and stands in brackets with its amount, so
            // choosing another one changes the description and is written at the next look.
            const bool chosen = home.selectedGateway && home.selectedGateway->name == d.name;
            // The name as its tile shows it.
            const std::string name = kestrova::gatewayTileName(d);
            out << " " << (chosen ? "[" : "") << text(name) << " "
                << text(d.payableAmt.value_or("")) << (chosen ? "]" : "");
        }
        out << "\n";
    }
    const std::string amount = text(home.amountLabel()->text());
    const std::string fees = text(home.additionalFeeLabel()->text());
    // The fees share the amount's line, so a blank amount leaves out both.
    if (amount.find_first_not_of(' ') != std::string::npos) out << "  " << amount << "   " << fees << "\n";
    const auto& pay = home.buttonPay();
    out << "  pay button: \"" << text(pay->currentTitle()) << "\" (" << (pay->isEnabled() ? "enabled" : "disabled")
        << ")\n";
}

// The screen's description with its countdown left out (the payment screen's one line that
// changes while nothing happens).
std::string withoutCountdown(const std::string& screen) {
    // Must stay the same as the words describeHome() writes before the time; otherwise nothing is
    // cut and each tick counts as a new screen.
    static const std::string kCountdown = "   countdown: ";
    const auto at = screen.find(kCountdown);
    if (at == std::string::npos) return screen;
    const auto end = screen.find('\n', at);
    // Cuts from the marker up to the line's end but keeps the newline: "  language: English
    // countdown: T\n  tab: ..." becomes "  language: English\n  tab: ...".
    return screen.substr(0, at) + (end == std::string::npos ? "" : screen.substr(end));
}

}  // namespace

// Starts at the key window's root and follows each presented controller until none is left. A
// navigation controller is not a screen itself: what it presents lies in front of its stack, so
// that is followed first, and only without it does the stack's top count.
std::shared_ptr<kestrova::platform::UIViewController> frontScreen() {
    auto window = kestrova::platform::UIApplication::shared().keyWindow();
    if (!window) return nullptr;
    std::shared_ptr<kestrova::platform::UIViewController> front = window->rootViewController();
    while (front) {
        if (auto navigation =
                std::dynamic_pointer_cast<kestrova::platform::UINavigationController>(front)) {
            if (auto presented = navigation->presentedViewController()) {
                front = presented;
                continue;
            }
            return navigation->topViewController();
        }
        auto presented = front->presentedViewController();
        if (!presented) return front;
        front = presented;
    }
    return nullptr;
}

// The classes are tried in turn and the first match writes the lines. Each branch ends its output
// with a newline, which look() relies on when it writes the description as it is.
std::string describeFrontScreen() {
    std::ostringstream out;
    auto front = frontScreen();
    if (!front) return "[no screen]\n";
    if (auto alert = std::dynamic_pointer_cast<kestrova::platform::UIAlertController>(front)) {
        out << "[Alert] " << text(alert->title()) << " " << text(alert->message()) << "   buttons:";
        for (const auto& action : alert->actions()) out << " [" << text(action->title()) << "]";
        out << "\n";
    } else if (auto splash =
                   std::dynamic_pointer_cast<kestrova::KestrovaSplashViewController>(front)) {
        out << "[Splash] " << (splash->waitTextLabel ? text(splash->waitTextLabel->text()) : "") << "\n";
    } else if (auto home = std::dynamic_pointer_cast<kestrova::KestrovaHomeViewController>(front)) {
        describeHome(*home, out);
    } else if (auto offers = std::dynamic_pointer_cast<kestrova::OffersViewController>(front)) {
        out << "[Offers]\n";
        for (const auto& offer : offers->offers()) out << "  " << text(offer->discountTitle) << "\n";
    } else if (auto page = std::dynamic_pointer_cast<kestrova::KestrovaWebViewController>(front)) {
        out << "[Web page] ";
        // The address the web view is at now comes first, as the page may have moved on by links
        // or redirects. The address the screen was given stands in until the web view has one.
        const auto& web = page->wkWebView;
        if (web && web->url()) {
            out << text(web->url()->absoluteString());
        } else if (page->urlString) {
            out << text(page->urlString);
        }
        if (web && web->isLoading()) out << " (loading)";
        out << "\n";
        // What the screen itself says (a page that did not load says why).
        bool says = false;
        for (const auto& view : page->view()->subviews()) {
            const auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
            if (!label || label->isHidden() || label->text().value_or("").empty()) continue;
            out << "  says: \"" << text(label->text()) << "\"\n";
            says = true;
        }
        // The page's own words are written only when the screen shows no message and loading is
        // over, so half-loaded content does not count as a change of screen.
        if (!says && web && !web->isLoading() && !web->pageContent().empty()) {
            std::string words = pageText(web->pageContent());
            // Counted in bytes before escaping: 157 of the page and three dots make 160, and a
            // text of exactly 160 is kept whole.
            if (words.size() > 160) words = words.substr(0, 157) + "...";
            out << "  \"" << text(words) << "\"\n";
        }
    } else if (front ==
               kestrova::platform::UIApplication::shared().keyWindow()->rootViewController()) {
        // The root itself is in front, so nothing is presented over it. The key window can be used
        // in the test above because frontScreen() found this controller through it.
        out << "[Host screen] the library's screens are closed\n";
    } else {
        // A screen without a description of its own is named by its class.
        out << "[" << className(*front) << "]\n";
    }
    return out.str();
}

// Escaping also covers newlines here, so one call makes exactly one line.
void Transcript::action(const std::string& what) { out_ << "> customer " << text(what) << "\n"; }

void Transcript::note(const std::string& what) { out_ << "# " << text(what) << "\n"; }

// With countdownTicks false, a screen that differs only in its countdown is neither written nor
// remembered. The last screen stays the one last written, so a later look with ticks counted
// compares with what the reader has seen.
void Transcript::look(bool countdownTicks) {
    const std::string screen = describeFrontScreen();
    const bool changed = countdownTicks
                             ? screen != lastScreen_
                             : withoutCountdown(screen) != withoutCountdown(lastScreen_);
    if (changed) {
        // Every value in it was escaped; the line ends are the transcript's own.
        out_ << escaped(screen, true);
        lastScreen_ = screen;
    }
    auto window = kestrova::platform::UIApplication::shared().keyWindow();
    // The screen's description comes first because it exists even without a window, as "[no
    // screen]"; overlays and toasts need one.
    if (!window) return;
    for (const auto& view : window->subviews()) {
        // The sentence over the loading overlay, once for each time it comes up.
        if (view->accessibilityIdentifier() == "CustomLoader") {
            for (const auto& inner : view->subviews()) {
                auto line = std::dynamic_pointer_cast<kestrova::platform::UILabel>(inner);
                if (line && line->text() && !line->text()->empty() && *line->text() != lastOverlay_) {
                    lastOverlay_ = *line->text();
                    out_ << "  overlay: \"" << text(lastOverlay_) << "\"\n";
                }
            }
            // The overlay's own view is done with here and is not looked at as a toast.
            continue;
        }
        auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
        if (!label || !label->text() || label->text()->empty()) continue;
        const std::string& message = *label->text();
        // insert() reports true only for a message not yet in the set, so a toast that stays up
        // over many looks is written once, and so is one that comes back later with the same
        // words.
        if (seenToasts_.insert(message).second) out_ << "  toast: \"" << text(message) << "\"\n";
    }
}

void Transcript::details(const kestrova::TransactionDetails& details) {
    using Field = std::optional<std::string> kestrova::TransactionDetails::*;
    using D = kestrova::TransactionDetails;
    // Pairs each printed name with a pointer to its member, so the loop below can read the fields
    // in this order from whichever object it is given. A new field needs only a row here.
    static const std::pair<const char*, Field> fields[] = {
        {"status", &D::status},
        {"sessionkey", &D::sessionkey},
        {"tran_date", &D::tran_date},
        {"tran_id", &D::tran_id},
        {"val_id", &D::val_id},
        {"amount", &D::amount},
        {"store_amount", &D::store_amount},
        {"bank_tran_id", &D::bank_tran_id},
        {"card_type", &D::card_type},
        {"card_no", &D::card_no},
        {"card_issuer", &D::card_issuer},
        {"card_brand", &D::card_brand},
        {"card_issuer_country", &D::card_issuer_country},
        {"card_issuer_country_code", &D::card_issuer_country_code},
        {"currency_type", &D::currency_type},
        {"currency_amount", &D::currency_amount},
        {"currency_rate", &D::currency_rate},
        {"base_fair", &D::base_fair},
        {"value_a", &D::value_a},
        {"value_b", &D::value_b},
        {"value_c", &D::value_c},
        {"value_d", &D::value_d},
        {"risk_title", &D::risk_title},
        {"risk_level", &D::risk_level},
        {"apiConnect", &D::apiConnect},
        {"validated_on", &D::validated_on},
        {"gw_version", &D::gw_version},
    };
    out_ << "TransactionDetails received by the host:\n";
    // The status last, so that the transcript ends with it.
    for (const auto& [name, field] : fields) {
        // Comparing the member pointer, not the name, finds the row to leave for the end.
        if (field == &D::status) continue;
        const auto& value = details.*field;
        // A missing value is written "(none)", while one that is present but empty leaves nothing
        // after the colon.
        out_ << "  " << name << ": " << (value ? text(value) : "(none)") << "\n";
    }
    // Unlike the fields above, a missing status is written as an empty one, because text() turns
    // no value into an empty string.
    out_ << "status: " << text(details.status) << "\n";
}

}  // namespace demo
