#include "kestrova/platform/automation/ViewQuery.h"

#include <cstdio>
#include <sstream>

#include "kestrova/platform/uikit/UIKeyboard.h"

namespace kestrova::platform::automation {

bool isShownItself(const UIView& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

namespace {

std::vector<std::shared_ptr<UIView>> roots(const std::shared_ptr<UIView>& root) {
    if (root) return {root};
    std::vector<std::shared_ptr<UIView>> out;
    if (auto key = UIApplication::shared().keyWindow()) {
        out.push_back(key);
        if (auto keyboard = UIKeyboard::window(); keyboard && keyboard != key)
            out.push_back(keyboard);
        return out;
    }
    for (auto& w : UIApplication::shared().windows()) out.push_back(w);
    return out;
}

void collect(const std::shared_ptr<UIView>& v, bool visibleOnly,
             std::vector<std::shared_ptr<UIView>>& out) {
    if (visibleOnly && !isShownItself(*v)) return;
    out.push_back(v);
    for (const auto& sub : v->subviews()) collect(sub, visibleOnly, out);
}

void dump(const std::shared_ptr<UIView>& v, int depth, bool visibleOnly, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << readableTypeName(typeid(*v))
        << " " << describe(v->frame());
    if (!v->accessibilityIdentifier().empty())
        out << " id=\"" << v->accessibilityIdentifier() << "\"";
    if (auto text = v->inspectableText()) out << " text=\"" << *text << "\"";
    if (auto details = v->inspectableDetails(); !details.empty()) out << " " << details;
    if (v->alpha() < 1) out << " alpha=" << describe(v->alpha());
    if (v->isHidden()) out << " hidden";
    out << "\n";
    if (visibleOnly && !isShownItself(*v)) return;
    for (const auto& sub : v->subviews()) dump(sub, depth + 1, visibleOnly, out);
}

}  // namespace

std::string describe(double number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", number);
    return buffer;
}

std::string describe(const CGRect& r) {
    return "(" + describe(r.origin.x) + "," + describe(r.origin.y) + "," + describe(r.size.width) +
           "," + describe(r.size.height) + ")";
}

bool isVisible(const UIView& view) {
    if (!view.windowPointer()) return false;
    for (const UIView* v = &view; v; v = v->superviewPointer()) {
        if (!isShownItself(*v)) return false;
    }
    return true;
}

std::vector<std::shared_ptr<UIView>> allViews(const std::shared_ptr<UIView>& root,
                                              bool visibleOnly) {
    std::vector<std::shared_ptr<UIView>> out;
    for (auto& r : roots(root)) {
        if (visibleOnly && root && !isVisible(*r)) continue;
        collect(r, visibleOnly, out);
    }
    return out;
}

std::shared_ptr<UIView> findView(const std::string& accessibilityIdentifier,
                                 const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, false)) {
        if (v->accessibilityIdentifier() == accessibilityIdentifier) return v;
    }
    return nullptr;
}

std::shared_ptr<UIView> findViewWithText(const std::string& text,
                                         const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, true)) {
        if (v->inspectableText() == text) return v;
    }
    return nullptr;
}

std::shared_ptr<UITextField> findViewWithPlaceholder(const std::string& placeholder,
                                                     const std::shared_ptr<UIView>& root) {
    for (auto& field : findViews<UITextField>(root, true)) {
        if (field->placeholder() == placeholder) return field;
    }
    return nullptr;
}

std::shared_ptr<UIViewController> topViewController() {
    auto window = UIApplication::shared().keyWindow();
    return window ? window->topPresentedViewController() : nullptr;
}

std::shared_ptr<UIAlertController> presentedAlert() {
    return std::dynamic_pointer_cast<UIAlertController>(topViewController());
}

std::string dumpViewTree(const std::shared_ptr<UIView>& root, bool visibleOnly) {
    std::ostringstream out;
    auto list = roots(root);
    if (list.empty()) return "(no window)\n";
    for (auto& r : list) dump(r, 0, visibleOnly, out);
    return out.str();
}

}  // namespace kestrova::platform::automation
