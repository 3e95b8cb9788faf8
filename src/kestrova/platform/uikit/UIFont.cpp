/*
 * Builds font values, either from a system weight or by looking a name up in a process-wide table
 * of faces. The table maps a name to a weight and an italic flag; named reads it and registerFont
 * writes it, both under one mutex. The system font factories skip the table, since systemName
 * picks their name directly. A finished font carries its own traits, so later table changes do not
 * reach it.
 */
#include "kestrova/platform/uikit/UIFont.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "kestrova/platform/uikit/TextMetrics.h"

namespace kestrova::platform {

namespace {

struct Face {
    UIFont::Weight weight;
    bool italic;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes no lock itself: callers hold registryMutex() for as long as they use the returned
// reference.
std::map<std::string, Face>& registry() {
    static std::map<std::string, Face> faces = {
        {".SFUI-Regular", {UIFont::Weight::regular, false}},
        {".SFUI-Semibold", {UIFont::Weight::semibold, false}},
        {".SFUI-Bold", {UIFont::Weight::bold, false}},
        {".SFUI-RegularItalic", {UIFont::Weight::regular, true}},
        {"Helvetica", {UIFont::Weight::regular, false}},
        {"Helvetica-Bold", {UIFont::Weight::bold, false}},
        {"Helvetica-Oblique", {UIFont::Weight::regular, true}},
        {"HelveticaNeue", {UIFont::Weight::regular, false}},
        {"HelveticaNeue-Bold", {UIFont::Weight::bold, false}},
        {"Arial", {UIFont::Weight::regular, false}},
        {"Arial-BoldMT", {UIFont::Weight::bold, false}},
        {"Courier", {UIFont::Weight::regular, false}},
        {"Menlo-Regular", {UIFont::Weight::regular, false}},
    };
    return faces;
}

// Several weights share one name: heavy and black give the bold face, medium and light the regular
// one. Italic is tested first and overrides the weight.
const char* systemName(UIFont::Weight weight, bool italic) {
    if (italic) return ".SFUI-RegularItalic";
    switch (weight) {
        case UIFont::Weight::semibold:
            return ".SFUI-Semibold";
        case UIFont::Weight::bold:
        case UIFont::Weight::heavy:
        case UIFont::Weight::black:
            return ".SFUI-Bold";
        default:
            return ".SFUI-Regular";
    }
}

const char* weightName(UIFont::Weight weight) {
    switch (weight) {
        case UIFont::Weight::ultraLight:
            return "UltraLight";
        case UIFont::Weight::thin:
            return "Thin";
        case UIFont::Weight::light:
            return "Light";
        case UIFont::Weight::regular:
            return "Regular";
        case UIFont::Weight::medium:
            return "Medium";
        case UIFont::Weight::semibold:
            return "Semibold";
        case UIFont::Weight::bold:
            return "Bold";
        case UIFont::Weight::heavy:
            return "Heavy";
        case UIFont::Weight::black:
            return "Black";
    }
    // Reached by a value that no case names.
    return "Regular";
}

}  // namespace

UIFont UIFont::systemFont(CGFloat size) {
    return systemFont(size, Weight::regular);
}

UIFont UIFont::systemFont(CGFloat size, Weight weight) {
    // The requested weight is kept beside the shared name, so a medium font is named .SFUI-Regular
    // yet describes itself as Medium.
    return UIFont(systemName(weight, false), size, weight, false, true);
}

UIFont UIFont::boldSystemFont(CGFloat size) {
    return systemFont(size, Weight::bold);
}

UIFont UIFont::italicSystemFont(CGFloat size) {
    return UIFont(systemName(Weight::regular, true), size, Weight::regular, true, true);
}

std::optional<UIFont> UIFont::named(const std::string& name, CGFloat size) {
    if (name.empty()) return std::nullopt;
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    if (it == registry().end()) return std::nullopt;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // it holds for registered names too.
    const bool system = name.rfind(".SFUI", 0) == 0;
    return UIFont(name, size, it->second.weight, it->second.italic, system);
}

void UIFont::registerFont(const std::string& name, Weight weight, bool italic) {
    if (name.empty()) return;
    std::lock_guard lock(registryMutex());
    // Registering a name again replaces its face, built-in ones included.
    registry()[name] = Face{weight, italic};
}

std::string UIFont::familyName() const {
    if (system_) return "System";
    // "Helvetica-Bold" gives "Helvetica"; "Courier" has no dash and is returned whole.
    auto dash = fontName_.find('-');
    return dash == std::string::npos ? fontName_ : fontName_.substr(0, dash);
}

UIFont UIFont::withSize(CGFloat size) const {
    UIFont copy = *this;
    copy.pointSize_ = size;
    return copy;
}

CGFloat UIFont::lineHeight() const {
    return TextMetrics::lineHeight(*this);
}

std::string UIFont::description() const {
    char buffer[128];
    // Text beyond 127 characters is cut, not overrun. An italic system font of size 12 gives
    // "System-Regular-Italic 12".
    std::snprintf(buffer, sizeof buffer, "%s-%s%s %g", familyName().c_str(), weightName(weight_),
                  italic_ ? "-Italic" : "", pointSize_);
    return buffer;
}

}  // namespace kestrova::platform
