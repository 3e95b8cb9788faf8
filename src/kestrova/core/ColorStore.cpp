/*
 * Holds the fixed colours from construction on and fills the theme colours from a session reply.
 * Each theme text goes through themed(), which falls back to the default from the header. Applying
 * another reply replaces all theme colours, so none is left over from the one before.
 */
#include "kestrova/core/ColorStore.h"

#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {

namespace {

// The fixed colours are literals that always parse.
platform::UIColor fixed(const char* hex) { return *colorWithHexString(hex, 1); }

// The reply's text when it is six hex digits, else the default.
platform::UIColor themed(const std::optional<std::string>& text, const char* fallback) {
    // A missing text takes the default through this same parse; a text such as "red" fails it and
    // reaches the default on the next line.
    if (auto color = colorWithHexString("#" + text.value_or(fallback), 1)) return *color;
    return fixed(fallback);
}

}  // namespace

// fixed() dereferences the parse result unchecked, so a new literal here must be one that
// colorWithHexString() accepts.
ColorStore::ColorStore()
    : color_selected(fixed("#DF742C")),
      color_deselect(fixed("#F2AB47")),
      color_background(fixed("#F7F7F7")),
      color_bottom_view(fixed("#FAFAFA")),
      color_confirm_btn_disable(platform::UIColor::lightGray()),
      color_white(fixed("#FFFFFF")),
      color_example_text_color(fixed("#7B7B7B")),
      seperator_color(fixed("#ECECEC")),
      otp_card_background_color(fixed("#EEEEEE")),
      otp_card_border_color(fixed("#D1D5DB")),
      otp_card_number_font_color(fixed("#676767")),
      separator_view_color(fixed("#D5D5D5")) {}

void ColorStore::applyTheme(const GWProcessResponseModel& reply) {
    // Without a design in the reply, the eight colours below read from this empty one and take
    // their defaults.
    const Design noDesign;
    const Design& design = reply.design ? *reply.design : noDesign;
    main_bk_color = themed(design.mainBkColor, defaultMainBkColorHex);
    main_font_color = themed(design.mainFontColor, defaultMainFontColorHex);
    title_bk_color = themed(design.titleBkColor, defaultTitleBkColorHex);
    title_font_color = themed(design.titleFontColor, defaultTitleFontColorHex);
    btn_yes_bk_color = themed(design.btnYesBkColor, defaultBtnYesBkColorHex);
    btn_yes_font_color = themed(design.btnYesFontColor, defaultBtnYesFontColorHex);
    btn_no_bk_color = themed(design.btnNoBkColor, defaultBtnNoBkColorHex);
    btn_no_font_color = themed(design.btnNoFontColor, defaultBtnNoFontColorHex);
    primary_color = themed(reply.primaryColor, defaultPrimaryColorHex);
    active_color = themed(reply.activeColor, defaultActiveColorHex);
}

}  // namespace kestrova
