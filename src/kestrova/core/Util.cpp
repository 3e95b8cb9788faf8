/*
 * Holds the small helpers the library's screens call for messages, label taps, text checks and
 * images. Gateway text is cut and masked first and can then go to an alert or a toast, which take
 * their text as given. Toasts are tied together by one accessibility identifier: showing a toast
 * writes it on the label, and removal searches the key window for it. The functions keep nothing
 * between calls and read the theme, the customer data and the card form from the shared handlers
 * each time.
 */
#include "kestrova/core/Util.h"

#include <algorithm>

#include "kestrova/core/BundledImages.h"
#include "kestrova/core/ColorStore.h"
#include "kestrova/core/Delegates.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Reachability.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UIGestureRecognizer.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UITextField.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

namespace {

using platform::UIAlertAction;
using platform::UIAlertController;

// The alert's tint: the theme's primary colour, or the platform's default before a session reply
// has set the theme.
void tint(UIAlertController& alert) { alert.view()->setTintColor(uiHandler().colorStore.primary_color); }

}  // namespace

// The table pairs each request key with a pointer to the card's field, so no field is copied
// unless it has text. The key decides the kind of the secret, which later decides whether and how
// it is masked.
std::vector<Secret> cardSecrets(const NewCardPaymentData& card) {
    std::vector<Secret> secrets;
    for (const auto& [key, value] : {std::pair{"card_no", &card.cardNumber},
                                     {"expiry", &card.expiryDate},
                                     {"card_cvv", &card.cvv}}) {
        if (*value && !(*value)->empty()) secrets.push_back({**value, secretKindOfRequestKey(key)});
    }
    return secrets;
}

std::string shownToCustomer(std::string_view gatewayText, const std::vector<Secret>& sent) {
    // What a screen shows, cut between characters after the rule: no message costs the screens
    // more than that many characters and a little of what follows them (judged with them, so that
    // a secret across the cut shows nothing), whatever its length.
    const bool cutShort = gatewayText.size() > maxShownGatewayBytesRead;
    // The byte limit can fall inside a multi-byte character, so the text is made valid after the
    // cut, before it is split into characters.
    const std::string read = platform::validUTF8(gatewayText.substr(0, maxShownGatewayBytesRead));
    const std::vector<std::string> characters = platform::characters(read);
    // (The last character of bytes cut short may be cut itself.)
    const std::size_t kept = std::min(characters.size() - (cutShort && !characters.empty() ? 1 : 0),
                                      maxShownGatewayCharacters);
    // The cut is chosen in characters but handed to the masking in bytes, so the sizes of the kept
    // characters are added up.
    std::size_t shownBytes = 0;
    for (std::size_t k = 0; k < kept; ++k) shownBytes += characters[k].size();
    std::vector<Secret> secrets = dataHandler().keptSecrets();
    // The card form is held weakly and may be gone; then only the kept and the sent secrets count.
    if (const auto card = paymentHandler().paymentMethodCardDelegate.lock()) {
        for (Secret& typed : cardSecrets(card->typedCard())) secrets.push_back(std::move(typed));
    }
    secrets.insert(secrets.end(), sent.begin(), sent.end());
    SecretPieces pieces;
    for (const Secret& secret : secrets) {
        // Secrets without a kind, or of a kind not masked on screen, are left out, so the customer
        // may still read them.
        if (secret.kind && secret.kind->onScreen) pieces.add(secret.value, secret.form());
    }
    // The masking gets more text than is shown, so a secret that straddles the cut is recognised.
    // With 400 kept one-byte characters it reads up to 656 bytes, and the second argument ends the
    // shown part at byte 400. One text goes in, so the front result is the one wanted.
    std::string shown = std::move(
        pieces.shown({std::string_view(read).substr(0, shownBytes + maxShownJudgedBeyondTheCut)},
                     {shownBytes})
            .front());
    // A text of exactly 400 characters gets no ellipsis. The second test covers a message over the
    // byte limit that left no characters at all.
    if (kept < characters.size() || cutShort) shown += "\u2026";
    return shown;
}

void Util::showErrorAlert(const std::optional<std::string>& message, platform::UIViewController& on) {
    auto alert = std::make_shared<UIAlertController>(
        "\u26A0\uFE0F", message ? *message : localized(somethingWentWrongText),
        UIAlertController::Style::alert);
    // The action captures nothing and reaches the screens through the shared handler, so it does
    // not depend on the presenting controller still existing.
    alert->addAction(
        UIAlertAction::make(localized(okText), UIAlertAction::Style::default_,
                            [](UIAlertAction&) { uiHandler().closeLibraryWithoutResult(); }));
    tint(*alert);
    on.present(alert, true);
}

// The factor is 9/16: a width of 320 gives a height of 180, and the function below turns 180 back
// into 320.
double Util::height(double forWidth) { return forWidth * 0.5625; }

double Util::width(double forHeight) { return forHeight * (16.0 / 9.0); }

bool Util::isConnectedToNetwork() {
    const platform::ReachabilityFlags flags = platform::currentReachabilityFlags();
    return flags.reachable && !flags.connectionRequired;
}

void Util::clearCustomerSession() {
    auto& data = dataHandler();
    data.forgetLogin();
    data.setCustomer(std::nullopt);
}

void showAlert(platform::UIViewController& viewController, const std::optional<std::string>& title,
               const std::optional<std::string>& message, std::function<void()> handler) {
    // Title and message are passed on as optionals; unlike the error alert, no default text
    // replaces a missing message.
    auto alert = std::make_shared<UIAlertController>(title, message, UIAlertController::Style::alert);
    alert->addAction(UIAlertAction::make(localized(okText), UIAlertAction::Style::default_,
                                         [handler = std::move(handler)](UIAlertAction&) {
                                             // Calling an empty std::function throws, and the
                                             // parameter is empty by default, hence the test.
                                             if (handler) handler();
                                         }));
    tint(*alert);
    viewController.present(alert, true);
}

namespace {
constexpr const char* kToastIdentifier = "KestrovaToast";
}  // namespace

void removeToasts() {
    auto window = platform::UIApplication::shared().keyWindow();
    if (!window) return;
    // The loop runs over a copy of the list, because removing a toast changes the window's own
    // subviews.
    const auto subviews = window->subviews();
    for (const auto& subview : subviews) {
        if (subview->accessibilityIdentifier() == kToastIdentifier) subview->removeFromSuperview();
    }
}

void showToast(platform::UIViewController& /*viewController*/, const std::string& message,
               double bottomOffset) {
    auto window = platform::UIApplication::shared().keyWindow();
    if (!window) return;

    auto label = std::make_shared<platform::UILabel>();
    label->setText(message);
    label->setTextAlignment(platform::NSTextAlignment::center);
    label->setFont(K::UI::font(K::UI::FontStyle::medium, 14));
    label->setTextColor(platform::UIColor::white());
    // The theme is set before any screen that shows toasts; should it not be, the default
    // primary colour keeps the white text readable.
    const platform::UIColor background =
        uiHandler().colorStore.primary_color.value_or(*colorWithHexString(defaultPrimaryColorHex));
    label->setBackgroundColor(background.withAlphaComponent(0.75));

    const platform::CGSize text = label->intrinsicContentSize();
    const platform::CGRect windowFrame = window->frame();
    const double W = windowFrame.width();
    const double H = windowFrame.height();
    // The extra 20 points leave 10 above and 10 below the text; half of this height becomes the
    // corner radius, which makes the ends round.
    const double height = text.height + 20;
    // The text width is capped before 30 points of side room are added. In a window 320 wide, a
    // text of 400 gives 280 + 30 = 310. The x of 20 is provisional, since the next line centres
    // the label horizontally and keeps its y.
    label->setFrame({20, H - height - bottomOffset, std::min(text.width, W - 40) + 30, height});
    label->setCenter({W / 2, label->center().y});
    label->layer()->cornerRadius = label->frame().height() / 2;
    label->setClipsToBounds(true);
    label->setAccessibilityIdentifier(kToastIdentifier);
    window->addSubview(label);

    // The closures share ownership of the label, so it still exists when the timer fires, even if
    // removeToasts has taken it off the window by then.
    platform::DispatchQueue::main().asyncAfter(platform::DispatchTime::now() + 3.0, [label] {
        platform::UIView::animate(
            1.0, [label] { label->setAlpha(0); },
            [label](bool) { label->removeFromSuperview(); });
    });
}

// Lays the label's text out again, moves the tap from label coordinates into text coordinates and
// asks which character lies there. The width and line limit must be the label's own, or lines
// would break elsewhere and the index would belong to another character.
bool didTapAttributedTextInLabel(const platform::UIGestureRecognizer& recognizer,
                                 const platform::UILabel& label, platform::NSRange inRange) {
    const auto runs = label.textRuns();
    if (runs.empty()) return false;
    const platform::CGRect bounds = label.bounds();
    const double containerWidth = bounds.width();
    const int maxLines = label.numberOfLines();

    // The text system's used rectangle for a container of the label's size, with no padding.
    const auto lines = platform::TextMetrics::layout(runs, containerWidth, maxLines);
    if (lines.empty()) return false;
    double usedWidth = 0;
    double usedHeight = 0;
    // The used area is as wide as the widest line and reaches down to the lowest line's bottom
    // edge.
    for (const auto& line : lines) {
        usedWidth = std::max(usedWidth, line.width);
        usedHeight = std::max(usedHeight, line.y + line.height);
    }
    // The label centres its text, so the text starts this far into the label.
    const double offsetX = (bounds.width() - usedWidth) * 0.5;
    const double offsetY = (bounds.height() - usedHeight) * 0.5;

    // In a label 200 wide with text 120 wide the offset is 40, so a tap at x 50 is looked up at x
    // 10 of the text.
    const platform::CGPoint location = recognizer.location(&label);
    const std::size_t index = platform::TextMetrics::characterIndex(
        {location.x - offsetX, location.y - offsetY}, runs, containerWidth, maxLines);
    // The range is half open: location 5 with length 3 accepts 5, 6 and 7. Testing the location
    // first keeps the subtraction from going below zero.
    return index >= inRange.location && index - inRange.location < inRange.length;
}

std::string savedCardBin(const std::string& cardNo) {
    const auto length = static_cast<std::size_t>(K::Misc::cardBinLength);
    std::string bin;
    for (const char c : cardNo) {
        // Only collected digits count towards the limit, not the blanks skipped. "4111 11XX" gives
        // "411111", while "4111 1XXX" stops at the first X with "41111".
        if (bin.size() == length) break;
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        bin += c;
    }
    return bin;
}

bool isNotBlank(const std::string& text) {
    return !platform::trimmingCharacters(text, platform::CharacterSet::whitespacesAndNewlines())
                .empty();
}

// A missing text counts as blank; the test before the dereference keeps it from being read.
bool isNotBlank(const std::optional<std::string>& text) { return text && isNotBlank(*text); }

void removeLanguagebtn(platform::UITextField& textField) {
    // UIKit has this keyboard type only from version 10 on, hence the check.
    if (platform::UIDevice::current().systemMajorVersion() >= 10) textField.setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
}

std::shared_ptr<platform::UIImage> imageFromBundle(const std::string& imageName) {
    // Both setters below look their image up through here and pass the result on without a test,
    // so an unknown name clears the image.
    return bundledImage(imageName);
}

void setImageFromBundle(platform::UIImageView& imageView, const std::string& imageName) {
    imageView.setImage(imageFromBundle(imageName));
}

void setImageFromBundle(platform::UIButton& button, const std::string& imageName,
                        platform::UIControl::State state) {
    button.setImage(imageFromBundle(imageName), state);
}

}  // namespace kestrova
