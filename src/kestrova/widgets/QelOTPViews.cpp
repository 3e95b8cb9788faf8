/*
 * Lays out a centred row of boxes and, as their text-field delegate, carries out each edit itself.
 * An edit proposed by a box updates that box's slot in `secureEntryData`, then its shown text,
 * colours and the focus, and ends in `evaluateEntry`, which recolours the row or hands the joined
 * code to the delegate. Entries and boxes are tied by position alone (entry i, tag i + 1), so
 * `buildFields` has to run before a box can accept input.
 */
#include "kestrova/widgets/QelOTPViews.h"

#include "kestrova/platform/foundation/Text.h"

namespace kestrova {

using platform::CGFloat;
using platform::UIColor;
using platform::UITextField;

namespace {

// Decides where `applyColors` puts a box's colours: on the outline layer for these two shapes, on
// the view and its own layer for the others.
bool drawsOutline(QelOTPDisplayType type) {
    return type == QelOTPDisplayType::diamond || type == QelOTPDisplayType::underlinedBottom;
}

}  // namespace

QelOTPViews::QelOTPViews() = default;

QelOTPViews::QelOTPViews(const platform::CGRect& frame) : UIView(frame) {}

QelOTPViews::~QelOTPViews() = default;

std::optional<QelOTPViews::KeyboardType> QelOTPViews::keyboardTypeWithRawValue(int rawValue) {
    switch (rawValue) {
        case 0:
            return KeyboardType::numeric;
        case 1:
            return KeyboardType::alphabet;
        case 2:
            return KeyboardType::alphaNumeric;
        default:
            return std::nullopt;
    }
}

std::shared_ptr<QelOTPTextFields> QelOTPViews::box(int tag) {
    return std::dynamic_pointer_cast<QelOTPTextFields>(viewWithTag(tag));
}

// With four entries, tag 1 gives 0, tag 4 gives 3, and tags 0 and 5 give none. The test for tags
// below 1 comes first, so the cast to an unsigned size never sees a negative number.
std::optional<std::size_t> QelOTPViews::entryIndex(const UITextField& textField) const {
    const int tag = textField.tag();
    if (tag < 1 || static_cast<std::size_t>(tag - 1) >= secureEntryData.size()) return std::nullopt;
    return static_cast<std::size_t>(tag - 1);
}

// ---- Building ----

void QelOTPViews::setUpFields() {
    setClipsToBounds(true);
    // `makeField` works out each frame from the bounds as they are at that moment, so pending
    // layout has to be settled before the boxes are built.
    layoutIfNeeded();
    buildFields();
    // There is no box 1 when `otpFieldsCount` is zero or negative; the focus is then left alone.
    if (auto first = box(1)) first->becomeFirstResponder();
}

void QelOTPViews::buildFields() {
    secureEntryData.clear();
    // Every box of an earlier build goes, also when there were more of them than now: a box left
    // behind would have no entry.
    const auto current = subviews();
    // `current` is a copy of the list, so removing views inside the loop does not disturb the
    // iteration.
    for (const auto& view : current) {
        if (std::dynamic_pointer_cast<QelOTPTextFields>(view)) view->removeFromSuperview();
    }
    for (int i = 0; i < otpFieldsCount; ++i) {
        // Later lookups go by tag, so tag i + 1 must be free before the new box takes it.
        if (auto old = box(i + 1)) old->removeFromSuperview();
        auto field = makeField(i);
        field->setKeyboardType(platform::UIKeyboardType::asciiCapableNumberPad);
        addSubview(field);
        // One entry per box, added in the same order, keeps entry i in step with tag i + 1.
        secureEntryData.emplace_back();
    }
}

std::shared_ptr<QelOTPTextFields> QelOTPViews::makeField(int index) {
    const int n = otpFieldsCount;
    const CGFloat s = otpFieldSize;
    const CGFloat g = otpFieldSeparatorSpace;
    const CGFloat w = bounds().width();
    const CGFloat h = bounds().height();
    // How many places the box lies left of the middle; negative to the right of it. With n = 4, s
    // = 45, g = 16 and w = 300, box 0 has k = 2 and x = 150 - (90 + 16 + 8) = 36, and box 3 has k
    // = -1 and x = 219, ending at 264: 36 is free on both sides. For odd n the middle box has k =
    // 0 and is centred itself.
    const int k = n / 2 - index;
    // Both put the row's middle in the view's middle.
    const CGFloat x =
        n % 2 != 0 ? w / 2 - (k * (s + g) + s / 2) : w / 2 - (k * s + (k - 1) * g + g / 2);
    const CGFloat y = (h - s) / 2;

    auto field = std::make_shared<QelOTPTextFields>(platform::CGRect{x, y, s, s});
    field->setDelegate(this);
    // Tags start at 1 because 0 is the tag a view has by default, which would not single out a
    // box.
    field->setTag(index + 1);
    field->setTextContentType(platform::UITextContentType::oneTimeCode);
    field->setFont(otpFieldFont);
    switch (otpFieldInputType) {
        case KeyboardType::numeric:
            field->setKeyboardType(platform::UIKeyboardType::numberPad);
            break;
        case KeyboardType::alphabet:
            field->setKeyboardType(platform::UIKeyboardType::asciiCapable);
            break;
        case KeyboardType::alphaNumeric:
            field->setKeyboardType(platform::UIKeyboardType::namePhonePad);
            break;
    }
    field->borderColor = otpFieldDefaultBorderColor;
    field->borderWidth = otpFieldBorderWidth;
    field->setTintColor(shouldRequireCursor ? cursorColor : UIColor::clear());
    field->setBackgroundColor(otpFieldDefaultBackgroundColor);
    // Last: the outline of a diamond or underline takes the colours set above.
    field->applyShape(otpFieldDisplayType);
    return field;
}

// ---- Focus ----

bool QelOTPViews::textFieldShouldBeginEditing(UITextField& textField) {
    bool allowed = true;
    // The int argument picks the focus overload of `otpView`; a bool would ask about completion
    // instead. Without a delegate the box is allowed, subject to `canEditField`.
    if (auto d = delegate_.lock()) allowed = d->otpView(textField.tag() - 1);
    if (!allowed) return false;
    return canEditField(textField);
}

// With boxes 1 and 2 filled and 3 empty, boxes 3 and 2 may take the focus, 1 and 4 may not. Box 2
// has to be let through because deleting a filled box moves the focus to the one before it. When
// no box is empty, every box may be edited.
bool QelOTPViews::canEditField(UITextField& textField) {
    if (shouldAllowIntermediateEditing) return true;
    std::shared_ptr<UITextField> firstEmpty;
    for (int tag = 1; tag <= otpFieldsCount; ++tag) {
        auto field = std::dynamic_pointer_cast<UITextField>(viewWithTag(tag));
        if (field && field->text().empty()) {
            firstEmpty = field;
            break;
        }
    }
    if (!firstEmpty) return true;
    return &textField == firstEmpty.get() || textField.tag() == firstEmpty->tag() - 1;
}

// ---- Changes ----

bool QelOTPViews::shouldChangeCharactersIn(UITextField& textField, platform::NSRange range,
                                           const std::string& replacementString) {
    // A field with no entry (not one of this build's boxes) is kept out of input.
    const auto index = entryIndex(textField);
    if (!index) return false;
    // Keeps the view alive until this returns, even if a delegate callback drops its last other
    // owner. Empty when no shared pointer owns the view.
    auto keep = weak_from_this().lock();

    // The range counts UTF-16 units, so the edit is made in that form. Location and length are cut
    // to the text, as `replace` throws for a position past the end: range (5, 2) on "7" becomes
    // (1, 0).
    std::u16string text = platform::toUTF16(textField.text());
    const std::size_t location = std::min(range.location, text.size());
    const std::size_t length = std::min(range.length, text.size() - location);
    text.replace(location, length, platform::toUTF16(replacementString));
    const std::string proposed = platform::toUTF8(text);

    // An empty proposal is a deletion and must pass whatever the input type.
    if (!proposed.empty() && otpFieldInputType == KeyboardType::alphabet &&
        !platform::containsCharacter(proposed, platform::CharacterSet::letters())) {
        return false;
    }

    const int tag = textField.tag();
    if (!proposed.empty()) {
        // The entry takes the replacement, not the proposed text: typing "7" in a box that shows
        // "3" proposes "37" but stores "7".
        secureEntryData[*index] = replacementString;
        // The mask is a space rather than an empty text because `canEditField`, deletion and
        // recolouring tell a filled box by its shown text. It is set before the focus moves, so
        // that the next box already counts as the first empty one.
        textField.setText(otpFilledEntryDisplay     ? " "
                          : otpFieldEntrySecureType ? "*"
                                                    : replacementString);
        applyColors(textField, otpFieldEnteredBackgroundColor, otpFieldEnteredBorderColor);
        if (auto next = viewWithTag(tag + 1)) {
            next->becomeFirstResponder();
        } else {
            textField.resignFirstResponder();
        }
        evaluateEntry(false);
        // The text is already set; answering true would have the platform apply the change a
        // second time.
        return false;
    }

    // Backspace in empty box 3 clears box 2 and focuses it. In a filled box 3 it clears box 3 and
    // moves the focus to box 2, whose character stays until the next backspace. Box 1 clears
    // itself and keeps the focus.
    if (tag > 1 && textField.text().empty()) {
        if (auto previous = std::dynamic_pointer_cast<UITextField>(viewWithTag(tag - 1)))
            clearField(*previous);
    } else {
        clearField(textField);
        // `clearField` has by now focused this box and reported the deletion, so the step back
        // comes last.
        if (tag > 1) {
            if (auto previous = std::dynamic_pointer_cast<UITextField>(viewWithTag(tag - 1))) {
                previous->becomeFirstResponder();
            }
        }
    }
    return false;
}

void QelOTPViews::clearField(UITextField& textField) {
    if (auto index = entryIndex(textField)) secureEntryData[*index] = "";
    textField.setText("");
    applyColors(textField, otpFieldDefaultBackgroundColor, otpFieldDefaultBorderColor);
    textField.becomeFirstResponder();
    evaluateEntry(true);
}

void QelOTPViews::applyColors(UITextField& textField, const UIColor& background,
                              const UIColor& border) {
    if (!drawsOutline(otpFieldDisplayType)) {
        textField.setBackgroundColor(background);
        textField.layer()->borderColor = border;
        return;
    }
    auto* field = dynamic_cast<QelOTPTextFields*>(&textField);
    if (!field) return;
    if (!field->shapeLayer) {
        // The box was built in a shape without an outline (the shape changed after set-up): give
        // it the outline that these colours are meant for, in place of its layer border.
        field->layer()->borderWidth = 0;
        field->applyShape(otpFieldDisplayType);
    }
    field->shapeLayer->fillColor = background;
    field->shapeLayer->strokeColor = border;
}

void QelOTPViews::evaluateEntry(bool afterDeletion) {
    auto keep = weak_from_this().lock();
    if (afterDeletion) {
        // The literal picks the bool overload, and the answer is dropped on purpose.
        if (auto d = delegate_.lock()) (void)d->otpView(false);
        // The whole row is recoloured, not just the cleared box, because a refused code may have
        // left the error border on all circular or square boxes.
        for (int tag = 1; tag <= otpFieldsCount; ++tag) {
            auto field = std::dynamic_pointer_cast<UITextField>(viewWithTag(tag));
            if (!field) continue;
            const bool empty = field->text().empty();
            applyColors(*field,
                        empty ? otpFieldDefaultBackgroundColor : otpFieldEnteredBackgroundColor,
                        empty ? otpFieldDefaultBorderColor : otpFieldEnteredBorderColor);
        }
        return;
    }

    std::string code;
    // Empty entries add nothing: "1", "2", "", "4" make three characters, so four boxes report no
    // code yet. The test for a negative count keeps the cast from turning it into a huge size.
    for (const auto& entry : secureEntryData) code += entry;
    if (otpFieldsCount < 0 ||
        platform::characterCount(code) != static_cast<std::size_t>(otpFieldsCount))
        return;

    if (auto d = delegate_.lock()) d->otpView(code);
    bool valid = false;
    // The delegate is looked up again because it may have gone away during the call above. Without
    // one, `valid` stays false and the error border is used, if set.
    if (auto d = delegate_.lock()) valid = d->otpView(true);
    const UIColor border = valid ? otpFieldEnteredBorderColor
                                 : otpFieldErrorBorderColor.value_or(otpFieldEnteredBorderColor);
    for (int tag = 1; tag <= otpFieldsCount; ++tag) {
        if (auto view = viewWithTag(tag)) view->layer()->borderColor = border;
    }
}

}  // namespace kestrova
