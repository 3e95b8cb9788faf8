/*
 * Supplies the border and the part-highlighted texts that the card pages share. The example number
 * goes through the same highlighting function as the bold part of the login label, and takes its
 * colour from the colour store at the time of the call.
 */
#include "kestrova/cards/CardsLook.h"

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/UIColorExtensions.h"

namespace kestrova {

platform::UIColor fieldBorderColor() {
    return colorWithBytes(222, 225, 227);
}

void applyFieldBorder(platform::UIView& view) {
    view.layer()->borderWidth = 0.5;
    view.layer()->borderColor = fieldBorderColor();
}

platform::NSAttributedString emphasized(const std::string& sentence, const std::string& part,
                                        const std::string& attribute,
                                        platform::NSAttributeValue value) {
    platform::NSAttributedString text(sentence);
    auto range = text.range(part);
    // A translated sentence may lack the part; it is then returned plain, as there is no valid
    // range to mark.
    if (range.location != platform::NSRange::notFound) {
        text.addAttribute(attribute, std::move(value), range);
    }
    return text;
}

platform::NSAttributedString mobileNumberExampleText() {
    return emphasized(K::StaticText::mobileNumberExample, K::StaticText::mobileNumberPattern,
                      platform::NSAttributedStringKey::foregroundColor,
                      uiHandler().colorStore.color_example_text_color);
}

}  // namespace kestrova
