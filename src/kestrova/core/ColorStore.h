#pragma once
// The library's colours: twelve fixed colours, and ten theme colours that each accepted session
// reply chooses for the merchant (none until the first one).

#include <optional>

#include "kestrova/platform/uikit/UIColor.h"

namespace kestrova {

struct GWProcessResponseModel;

// Defaults of the theme colours, six hex digits without "#".
inline constexpr const char* defaultMainBkColorHex = "D5D8DC";
inline constexpr const char* defaultMainFontColorHex = "1C2833";
inline constexpr const char* defaultTitleBkColorHex = "1C2833";
inline constexpr const char* defaultTitleFontColorHex = "1C2833";
inline constexpr const char* defaultBtnYesBkColorHex = "D5D8DC";
inline constexpr const char* defaultBtnYesFontColorHex = "1C2833";
inline constexpr const char* defaultBtnNoBkColorHex = "D5D8DC";
inline constexpr const char* defaultBtnNoFontColorHex = "1C2833";
inline constexpr const char* defaultPrimaryColorHex = "FF66CC";
inline constexpr const char* defaultActiveColorHex = "CC0099";

class ColorStore {
public:
    ColorStore();

    // Fixed colours.
    platform::UIColor color_selected;
    platform::UIColor color_deselect;
    platform::UIColor color_background;
    platform::UIColor color_bottom_view;
    platform::UIColor color_confirm_btn_disable;  // the platform's light grey
    platform::UIColor color_white;
    platform::UIColor color_example_text_color;
    platform::UIColor seperator_color;
    platform::UIColor otp_card_background_color;
    platform::UIColor otp_card_border_color;
    platform::UIColor otp_card_number_font_color;
    platform::UIColor separator_view_color;

    // Theme colours.
    std::optional<platform::UIColor> main_bk_color;
    std::optional<platform::UIColor> main_font_color;
    std::optional<platform::UIColor> title_bk_color;
    std::optional<platform::UIColor> title_font_color;
    std::optional<platform::UIColor> btn_yes_bk_color;
    std::optional<platform::UIColor> btn_yes_font_color;
    std::optional<platform::UIColor> btn_no_bk_color;
    std::optional<platform::UIColor> btn_no_font_color;
    std::optional<platform::UIColor> primary_color;
    std::optional<platform::UIColor> active_color;

    // Sets all ten theme colours from an accepted session reply: each from its source in the
    // reply ("design" or the top level), or from its default when the reply has no value there
    // or its text is not six hex digits.
    void applyTheme(const GWProcessResponseModel& reply);
};

}  // namespace kestrova
