/*
 * Stores the field's text as UTF-16 and converts it to and from UTF-8 at the edges, so the
 * selection and ranges count the same units as the string. Typing, pasting, replacing and
 * backspace meet in `userChange`, which asks the delegate, edits the text and moves the cursor.
 * Focus passes through `becomeFirstResponder` and `resignFirstResponder`, with `finishEditing` as
 * the common end of an edit whether the focus was given up, forced out or lost with the window.
 * Delegates and actions may call back into the field, so `editing_` and `ending_` are set before
 * they run and the focus is tested again afterwards.
 */
#include "kestrova/platform/uikit/UITextField.h"

#include <algorithm>
#include <cmath>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/platform/uikit/UITextView.h"

namespace kestrova::platform {

namespace {

// UTF-16 stores a character above U+FFFF as a high unit followed by a low one; `deleteBackward`
// uses both tests to find such a pair.
bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Whether the application's focus is in text input (a field or text view that edits).
bool focusIsInTextInput() {
    // Asked once the end callbacks have run, as they may already have focused another input; the
    // keyboard then has to stay up. A text view that is not editable does not count.
    UIResponder* r = UIResponder::currentFirstResponder();
    if (auto* field = dynamic_cast<UITextField*>(r)) return field->isEditing();
    if (auto* view = dynamic_cast<UITextView*>(r)) return view->isEditable();
    return false;
}

const UIColor placeholderColor{0.78, 0.78, 0.80, 1};

}  // namespace

UITextField::UITextField() = default;

UITextField::UITextField(const CGRect& frame) : UIControl(frame) {}

UITextField::~UITextField() = default;

std::string UITextField::text() const {
    return toUTF8(text16_);
}

void UITextField::setText(std::optional<std::string> text) {
    text16_ = toUTF16(text.value_or(""));
    // The end is read after the new text is stored, so the cursor matches the new length and no
    // old selection survives past it.
    selection_ = {endOfDocument(), endOfDocument()};
}

std::optional<std::string> UITextField::placeholder() const {
    if (!attributedPlaceholder_) return std::nullopt;
    return attributedPlaceholder_->string();
}

void UITextField::setPlaceholder(std::optional<std::string> placeholder) {
    if (!placeholder) {
        attributedPlaceholder_.reset();
        return;
    }
    // Only the attributed form is stored: `placeholder()` reads its string back, and this call
    // replaces any attributed placeholder set before.
    attributedPlaceholder_ = NSAttributedString(
        *placeholder, {{NSAttributedStringKey::foregroundColor, placeholderColor}});
}

// ---- Focus ----

bool UITextField::canBecomeFirstResponder() const {
    return isEnabled();
}

bool UITextField::canResignFirstResponder() const {
    return true;
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!isEnabled() || !windowPointer()) return false;
    // A delegate or action may release the last owner of the field; this reference keeps it alive
    // until the function returns.
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) {
        if (!d->textFieldShouldBeginEditing(*this)) return false;
    }
    {
        // While this object lives, the input losing the focus sees `isHandingOver()` and leaves
        // the keyboard up. The scope closes before the begin callbacks, so a resign made inside
        // one of them hides the keyboard as usual.
        UIKeyboard::HandOver handOver;
        if (!UIControl::becomeFirstResponder()) return false;
    }
    editing_ = true;
    // This clearing asks no delegate and sends no editingChanged. It comes before the selection is
    // set, so the cursor lands at 0.
    if (clearsOnBeginEditing_) text16_.clear();
    selection_ = {endOfDocument(), endOfDocument()};
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
    if (!isFirstResponder()) return true;  // the delegate moved the focus on
    sendActions(Event::editingDidBegin);
    // An editingDidBegin action may have moved the focus as well; the keyboard is then not this
    // field's to show.
    if (isFirstResponder()) UIKeyboard::show(inputView_);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) {
        // The focus is gone but the edit is still open, as after a forced resign: close it without
        // asking the delegate.
        if (editing_ && !ending_) finishEditing(!UIKeyboard::isHandingOver());
        return true;
    }
    if (ending_) return true;
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) {
        if (!d->textFieldShouldEndEditing(*this)) {
            // `endEditing(true)` may take the focus anyway, past this refusal: the field then
            // ends its editing at the next turn of the main queue.
            std::weak_ptr<UIResponder> weak = weak_from_this();
            // The block holds the field weakly, so one destroyed before that turn is skipped. It
            // tests the focus again because, when nobody forces the matter, the refusal stands and
            // the field goes on editing.
            DispatchQueue::main().async([weak] {
                auto self = std::dynamic_pointer_cast<UITextField>(weak.lock());
                if (self && self->editing_ && !self->isFirstResponder()) self->finishEditing(true);
            });
            return false;
        }
    }
    if (!UIControl::resignFirstResponder()) return false;
    finishEditing(!UIKeyboard::isHandingOver());
    return true;
}

// Ends an edit once: `editing_` is cleared before the callbacks, so a nested call returns at the
// first test. Callers pass false during a hand-over, where the keyboard is left to the input that
// takes the focus.
void UITextField::finishEditing(bool notifyKeyboard) {
    if (!editing_) return;
    auto keep = weak_from_this().lock();
    editing_ = false;
    ending_ = true;
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    sendActions(Event::editingDidEnd);
    ending_ = false;
    if (notifyKeyboard && !focusIsInTextInput()) UIKeyboard::hide();
}

// `UIView::notifyWindowChange` takes the focus away before it calls this, so an edit still open
// here is one whose delegate refused. Closing it now leaves the block queued by
// `resignFirstResponder` with nothing to do.
void UITextField::didMoveToWindow() {
    UIControl::didMoveToWindow();
    // Leaving the window takes the focus away without asking.
    if (editing_ && !isFirstResponder()) finishEditing(true);
}

void UITextField::reloadInputViews() {
    if (isEditing()) UIKeyboard::show(inputView_);
}

// ---- Selection ----

std::optional<UITextPosition> UITextField::position(UITextPosition from,
                                                    std::ptrdiff_t offset) const {
    const auto size = static_cast<std::ptrdiff_t>(text16_.size());
    const auto start = static_cast<std::ptrdiff_t>(from.offset);
    if (start > size) return std::nullopt;
    // Signed arithmetic lets a negative offset move back without wrapping. In a text of 5 units, 2
    // plus 3 gives 5, the end, which is valid; 2 plus 4 gives 6 and so none.
    const std::ptrdiff_t result = start + offset;
    if (result < 0 || result > size) return std::nullopt;
    return UITextPosition{static_cast<std::size_t>(result)};
}

std::ptrdiff_t UITextField::offset(UITextPosition from, UITextPosition to) const {
    return static_cast<std::ptrdiff_t>(to.offset) - static_cast<std::ptrdiff_t>(from.offset);
}

std::optional<UITextRange> UITextField::textRange(UITextPosition from, UITextPosition to) const {
    if (from.offset > text16_.size() || to.offset > text16_.size()) return std::nullopt;
    if (to.offset < from.offset) std::swap(from, to);
    return UITextRange{from, to};
}

void UITextField::setSelectedTextRange(std::optional<UITextRange> range) {
    if (!range) {
        selection_ = {endOfDocument(), endOfDocument()};
        return;
    }
    const std::size_t size = text16_.size();
    // In a text of 4 units, a range from 9 to 2 is cut to 4 and 2, then swapped into 2 to 4.
    std::size_t a = std::min(range->start.offset, size), b = std::min(range->end.offset, size);
    if (b < a) std::swap(a, b);
    selection_ = {{a}, {b}};
}

NSRange UITextField::selectedRange() const {
    const std::size_t size = text16_.size();
    const std::size_t a = std::min(selection_.start.offset, size),
                      b = std::min(selection_.end.offset, size);
    // The selection is stored in order and both ends are cut to the same size, so this subtraction
    // cannot wrap below zero.
    return {a, b - a};
}

// ---- Edits ----

bool UITextField::userChange(NSRange range, const std::u16string& replacement) {
    if (!isFirstResponder() || !isEnabled()) return false;
    // The length is compared with what is left after the location, as adding the two could
    // overflow. With 5 units and location 3, a length of up to 2 passes.
    if (range.location > text16_.size() || range.length > text16_.size() - range.location)
        return false;
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) {
        if (!d->shouldChangeCharactersIn(*this, range, toUTF8(replacement))) return false;
    }
    // The delegate may have changed the text while it answered: cut the range to what is there.
    const std::size_t size = text16_.size();
    // If the range was {4, 2} and the delegate cut the text to 3 units, the location becomes 3 and
    // the count 0, so the replacement is appended.
    const std::size_t location = std::min(range.location, size);
    const std::size_t count = std::min(range.length, size - location);
    text16_.replace(location, count, replacement);
    const UITextPosition cursor{location + replacement.size()};
    selection_ = {cursor, cursor};
    // Text and cursor are final before the actions run, so an action that calls `setText` has the
    // last word.
    sendActions(Event::editingChanged);
    return true;
}

bool UITextField::insertText(const std::string& text) {
    return userChange(selectedRange(), toUTF16(text));
}

bool UITextField::paste(const std::string& text) {
    return userChange(selectedRange(), toUTF16(text));
}

bool UITextField::replace(NSRange range, const std::string& text) {
    return userChange(range, toUTF16(text));
}

void UITextField::deleteBackward() {
    if (!isFirstResponder()) return;
    NSRange range = selectedRange();
    if (range.length == 0) {
        if (range.location == 0) return;
        std::size_t start = range.location - 1;
        // A character outside the basic plane goes as a whole.
        if (start > 0 && isLowSurrogate(text16_[start]) && isHighSurrogate(text16_[start - 1]))
            --start;
        // With a two-unit character at 3 and 4 and the cursor at 5, `start` goes to 4, then to 3,
        // and the range is {3, 2}.
        range = {start, range.location - start};
    }
    userChange(range, u"");
}

// ---- Views ----

CGSize UITextField::sizeThatFits(CGSize size) const {
    (void)size;
    const std::string shown = text16_.empty() ? placeholder().value_or("") : text();
    const CGSize t = TextMetrics::size(shown, font_);
    const CGFloat padding = borderStyle_ == UITextBorderStyle::roundedRect ? 14 : 4;
    // Rounded up so that a fraction of a point cuts nothing off: text 40.2 wide in a roundedRect
    // field gives 54.2, then 55.
    return {std::ceil(t.width + padding), std::ceil(TextMetrics::lineHeight(font_) + padding)};
}

CGSize UITextField::intrinsicContentSize() const {
    return sizeThatFits({});
}

void UITextField::touchesEnded(const UITouch& touch) {
    if (!isEnabled()) return;
    auto keep = weak_from_this().lock();
    UIControl::touchesEnded(touch);
    // Tested after the base call, since whatever that runs may have moved the focus. A touch that
    // ends outside the field starts no editing.
    if (!isFirstResponder() && bounds().contains(touch.location(this))) becomeFirstResponder();
}

std::optional<std::string> UITextField::inspectableText() const {
    if (!holdsSecret()) return text();
    std::string masked;
    for (std::size_t i = 0; i < characterCount(text()); ++i) masked += "\u2022";
    return masked;
}

std::string UITextField::inspectableDetails() const {
    std::string out = "keyboard=" + std::to_string(rawValue(keyboardType_));
    if (auto p = placeholder()) out += " placeholder=\"" + *p + "\"";
    if (isEditing()) out += " editing";
    return out;
}

}  // namespace kestrova::platform
