#pragma once
// The library's shared utilities: alerts, the toast, the 16:9 ratios, the tap test on a label's
// attributed text, blank-text checks, images of the library's own resources, the reachability
// check and forgetting the logged-in customer. Everything here runs on the main thread and keeps
// no state of its own. (Image download: ImageLoading.h; the device's model name:
// DeviceModelName.h.)

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/core/SecretKinds.h"
#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIControl.h"

namespace kestrova::platform {
class UIButton;
class UITextField;
class UIGestureRecognizer;
class UIImage;
class UIImageView;
class UILabel;
class UIView;
class UIViewController;
}  // namespace kestrova::platform

namespace kestrova {

struct NewCardPaymentData;

// A namespace of type-level operations; the library never makes an instance, and the two
// instance properties carry nothing.
class Util {
public:
    bool isKeyboardAppear = false;
    std::shared_ptr<platform::UIView> view;

    // The error alert: titled "⚠️", the message (the empty text too) or, without one, the
    // "something went wrong" text; its one button closes all of the library's screens (the
    // library's navigation controller is dismissed) and the host is not called.
    static void showErrorAlert(const std::optional<std::string>& message,
                               platform::UIViewController& on);

    // The height of a 16:9 area of `width`, and the width of one of `height`.
    static double height(double forWidth);
    static double width(double forHeight);

    // True when the default route is reachable without first establishing a connection.
    static bool isConnectedToNetwork();

    // Forgets the customer who logged in by one-time password: the stored mobile number and
    // customer session, and the customer the checkout shows (their login, the gateway's answers
    // for it, the saved cards). Everything else stays.
    static void clearCustomerSession();
};

// A gateway's text (a reply's message, a failure's text) as the customer's screen shows it: its
// first `maxShownGatewayCharacters` user-perceived characters (a longer one is cut between
// characters and ends with "…"), with every piece of the secrets of the kinds of `secretKinds()`
// masked on the screen masked as `SecretPieces` masks them, the rest as written: the merchant's
// and the session's secrets, and what the card field hides (the card but its first six and last
// four, its CVV and expiry), as the form holds it now and as `sent` with the payment this text
// answers (the form keeps no CVV once it is sent). A gateway's message may echo what it
// received; the customer may see their phone and one-time password, never the store's or the
// session's secrets, nor in clear what the card field hides. Every toast and alert that shows a
// gateway's text shows it through this; the library's own texts (in the screen's language, the
// failed exchanges' sentences among them) never do: a random key shares four letters with a word
// now and then (the "beca" of "because").
std::string shownToCustomer(std::string_view gatewayText, const std::vector<Secret>& sent = {});
// The card's number, expiry and CVV of `card` that are not empty, by their kinds.
std::vector<Secret> cardSecrets(const NewCardPaymentData& card);
// What a toast or an alert shows of a gateway's message: a few lines.
inline constexpr std::size_t maxShownGatewayCharacters = 400;
// Of a longer message only this many bytes are read (no 400 characters of any script take more).
inline constexpr std::size_t maxShownGatewayBytesRead = 16 * maxShownGatewayCharacters;
// What is read past the cut, so that a secret that begins before it is judged whole.
inline constexpr std::size_t maxShownJudgedBeyondTheCut = 256;

// `UIViewController.showAlert(title:message:handler:)`: a one-button alert ("OK" in the active
// language) in the theme's primary colour, presented from `viewController`; the button closes it
// and then calls `handler`, when given.
void showAlert(platform::UIViewController& viewController, const std::optional<std::string>& title,
               const std::optional<std::string>& message, std::function<void()> handler = {});

// `UIViewController.showToast(message:bottomOffset:)`: a pill-shaped label on the key window,
// its bottom edge `bottomOffset` points above the window's, shown for 3 seconds and then faded
// out over 1 second and removed. Without a key window nothing is shown. The controller plays no
// part.
void showToast(platform::UIViewController& viewController, const std::string& message,
               double bottomOffset);
// Takes every toast still on the key window off it at once.
void removeToasts();

// `UITapGestureRecognizer.didTapAttributedTextInLabel(label:inRange:)`: whether the recognizer's
// last tap fell on a character of `range` (UTF-16 units) of the label's text, laid out centred
// in the label's bounds as the label shows it. A label without text gives false.
bool didTapAttributedTextInLabel(const platform::UIGestureRecognizer& recognizer,
                                 const platform::UILabel& label, platform::NSRange inRange);

// The BIN of a saved card's number as the gateway masks it ("4111 11XX XXXX 1111"): its leading
// digits, blanks skipped, up to the BIN's six. A masking letter ends them, so a number masked
// inside its first six gives a shorter text, which matches no BIN.
std::string savedCardBin(const std::string& cardNo);

// Whether the text holds anything besides whitespace and newlines; no text is blank.
bool isNotBlank(const std::string& text);
bool isNotBlank(const std::optional<std::string>& text);

// `UITextField.removeLanguagebtn()`: on a system of version 10 or later, the field's keyboard
// becomes the ASCII-capable number pad (no language switch key); earlier systems are left alone.
void removeLanguagebtn(platform::UITextField& textField);

// Images of the library's own resources, by name (none for a name it does not hold, reported once).
std::shared_ptr<platform::UIImage> imageFromBundle(const std::string& imageName);
// Sets the view's image (cleared for an unknown name).
void setImageFromBundle(platform::UIImageView& imageView, const std::string& imageName);
// Sets the button's image for `state` (cleared for an unknown name).
void setImageFromBundle(platform::UIButton& button, const std::string& imageName,
                        platform::UIControl::State state);

}  // namespace kestrova
