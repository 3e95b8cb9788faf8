#pragma once
// The constants of the library, by topic: notification names, the gateway's service addresses,
// the result page, the keys of the values kept between runs, screen metrics and the font
// function, fixed texts and addresses, and the card-number prefix length. Addresses are worked
// out from `Settings` at each read; everything else is fixed.

#include <string>

#include "kestrova/platform/uikit/UIFont.h"

namespace kestrova::K {

// Posted through the default notification center without a sender and without user information.
// (The result's notification is the host's too: `transactionResultAvailableNotification` in the
// public interface.)
namespace NotificationKey {
inline const std::string offerSelected = "OfferSelected";
inline const std::string offerDeselected = "OfferDeselected";
// The gateway said it no longer knows the customer's login, and the library dropped it as a
// logout does; posted at once on the main thread, after the stores were told.
inline const std::string customerLoginDropped = "CustomerLoginDropped";
}  // namespace NotificationKey

// The gateway's three services. Each address ends with a slash; the gateway client appends the
// exchange's own path.
enum class BaseURL { SDKInit, Customer, TransactionQuery };
std::string sandboxURL(BaseURL service);
std::string liveURL(BaseURL service);

namespace Transaction {
// The gateway's result page on the live payment host, for both run modes.
std::string resultURL();
}  // namespace Transaction

// Keys of the values kept between runs (see KestrovaDataHandler for where each lives).
namespace UserDefaultsKey {
inline const std::string activeLanguageIndex = "ActiveLanguageIndex";
inline const std::string registrationId = "RegistrationId";
inline const std::string encryptionKey = "EncryptionKey";
inline const std::string sessionKey = "SessionKey";
inline const std::string userPhone = "UserPhone";
inline const std::string customerSession = "CustomerSession";
// Holds the card-holder name typed for a card to be remembered, not a session.
inline const std::string loginTrxSession = "LoginTrxSession";
inline const std::string previousRunMode = "PreviousRunMode";
// Holds the session reply's login session, not a name.
inline const std::string customerName = "CustomerName";
}  // namespace UserDefaultsKey

namespace UI {
// The status bar's height at the first read; later reads give the same number.
double statusBarHeight();
// The key window's bottom safe-area inset at this moment; 0 without a key window.
double bottomSafeAreaInset();

enum class FontStyle { regular, medium, bold, thin, italic, boldItalic };
// The system font of `size`: plain for regular and thin, bold for medium and bold, italic for
// italic and boldItalic.
platform::UIFont font(FontStyle style, double size);
}  // namespace UI

namespace StaticText {
inline const std::string loremIpsum =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
    "laboris nisi ut aliquip ex ea commodo consequat.";
inline const std::string mobileNumberExample = "Ex. 01XXXXXXXXX";
// The part of `mobileNumberExample` drawn in a colour of its own.
inline const std::string mobileNumberPattern = "01XXXXXXXXX";
inline const std::string brandName = "Kestrova";
}  // namespace StaticText

namespace StaticUrl {
// The help video's embed address (a setting).
std::string helpVideo();
// The gateway's documentation page on the live customer-service host.
std::string documentation();
}  // namespace StaticUrl

namespace Misc {
// Leading card-number characters by which offers and EMI banks are looked up.
inline constexpr int cardBinLength = 6;
}  // namespace Misc

}  // namespace kestrova::K
