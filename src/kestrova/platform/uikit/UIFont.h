#pragma once
// Fonts as descriptions: a name, a size in points, a weight and an italic trait. Nothing is
// rasterised; text is measured by `TextMetrics`. A value type.

#include <optional>
#include <string>

#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIFont {
public:
    // `UIFont.Weight`: the platform's weight scale (regular 0, bold 0.4).
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

    // The platform's default text font: the system font of 17 points.
    UIFont() = default;

    static UIFont systemFont(CGFloat size);
    static UIFont systemFont(CGFloat size, Weight weight);
    static UIFont boldSystemFont(CGFloat size);
    static UIFont italicSystemFont(CGFloat size);

    // `UIFont(name:size:)`: a font that the machine knows by that name, else none (an empty name
    // never names a font). Known: the system fonts' own names, "Helvetica", "Helvetica-Bold",
    // "Helvetica-Oblique", "HelveticaNeue", "HelveticaNeue-Bold", "Arial", "Arial-BoldMT",
    // "Courier", "Menlo-Regular", and whatever `registerFont` added.
    static std::optional<UIFont> named(const std::string& name, CGFloat size);
    // Makes `name` known to `named` (tests; a host's own fonts).
    static void registerFont(const std::string& name, Weight weight = Weight::regular,
                             bool italic = false);

    const std::string& fontName() const { return fontName_; }
    // The family: "System" for the system fonts, else the name up to its first "-".
    std::string familyName() const;
    CGFloat pointSize() const { return pointSize_; }
    Weight weight() const { return weight_; }
    bool isBold() const { return weight_ >= Weight::semibold; }
    bool isItalic() const { return italic_; }
    bool isSystemFont() const { return system_; }

    // The same face at another size.
    UIFont withSize(CGFloat size) const;

    // Line height of this font as the text measurer reports it (shortcut to `TextMetrics`).
    CGFloat lineHeight() const;

    friend bool operator==(const UIFont&, const UIFont&) = default;

    // "System-Bold 14", for failure messages.
    std::string description() const;

private:
    UIFont(std::string name, CGFloat size, Weight weight, bool italic, bool system)
        : fontName_(std::move(name)),
          pointSize_(size),
          weight_(weight),
          italic_(italic),
          system_(system) {}

    std::string fontName_ = ".SFUI-Regular";
    CGFloat pointSize_ = 17;
    Weight weight_ = Weight::regular;
    bool italic_ = false;
    bool system_ = true;
};

}  // namespace kestrova::platform
