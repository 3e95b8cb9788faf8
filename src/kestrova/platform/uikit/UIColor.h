#pragma once
// Colours as the platform's colour class gives them: red, green, blue and alpha components in
// 0…1 (extended sRGB; values outside are kept as given). A value type: an absent colour is
// `std::optional<UIColor>`. The layer's `CGColor` is the same value.

#include <string>

namespace kestrova::platform {

class UIColor {
public:
    constexpr UIColor() = default;  // black with alpha 0, the same as clear
    constexpr UIColor(double red, double green, double blue, double alpha = 1.0)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
    // A grey: `UIColor(white:alpha:)`.
    static constexpr UIColor white(double white, double alpha) {
        return {white, white, white, alpha};
    }

    // The named colours of the platform.
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }
    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr UIColor lightGray() { return {2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1}; }
    static constexpr UIColor darkGray() { return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1}; }
    static constexpr UIColor darkText() { return {0, 0, 0, 1}; }
    static constexpr UIColor red() { return {1, 0, 0, 1}; }
    static constexpr UIColor green() { return {0, 1, 0, 1}; }
    static constexpr UIColor blue() { return {0, 0, 1, 1}; }
    static constexpr UIColor orange() { return {1, 0.5, 0, 1}; }
    static constexpr UIColor purple() { return {0.5, 0, 0.5, 1}; }
    static constexpr UIColor yellow() { return {1, 1, 0, 1}; }
    // The default tint of views and system buttons.
    static constexpr UIColor systemBlue() { return {0, 122.0 / 255.0, 1, 1}; }

    // Components. (The platform reads them with `getRed(_:green:blue:alpha:)`; plain getters named
    // `red()` etc. would clash with the named colours.)
    struct Components {
        double red, green, blue, alpha;
    };
    constexpr Components components() const { return {red_, green_, blue_, alpha_}; }
    void getRed(double& red, double& green, double& blue, double& alpha) const {
        red = red_;
        green = green_;
        blue = blue_;
        alpha = alpha_;
    }
    constexpr double alpha() const { return alpha_; }

    // The same colour with another alpha.
    constexpr UIColor withAlphaComponent(double alpha) const {
        return {red_, green_, blue_, alpha};
    }
    constexpr UIColor cgColor() const { return *this; }

    // Components compared with a tolerance far below one 8-bit step, so that a colour built from
    // bytes equals the same colour built from the same fractions computed another way.
    friend bool operator==(const UIColor& a, const UIColor& b);

    // "UIColor(r: 0.875, g: 0.455, b: 0.173, a: 1)", for failure messages.
    std::string description() const;

private:
    double red_ = 0;
    double green_ = 0;
    double blue_ = 0;
    double alpha_ = 0;
};

using CGColor = UIColor;

}  // namespace kestrova::platform
