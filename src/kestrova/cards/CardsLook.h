#pragma once
// The look shared by the card screen's sub-views: the bordered field box and the attributed
// texts with one emphasised part.

#include <string>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova {

// The border colour of every field box, #DEE1E3.
platform::UIColor fieldBorderColor();
// A 0.5-point border in the field border colour.
void applyFieldBorder(platform::UIView& view);

// `sentence` with `attribute` set to `value` over the first occurrence of `part` (a plain,
// case-sensitive search); without an occurrence the text carries no attribute.
platform::NSAttributedString emphasized(const std::string& sentence, const std::string& part,
                                        const std::string& attribute,
                                        platform::NSAttributeValue value);

// "Ex. 01XXXXXXXXX" with the number pattern in the example colour.
platform::NSAttributedString mobileNumberExampleText();

}  // namespace kestrova
