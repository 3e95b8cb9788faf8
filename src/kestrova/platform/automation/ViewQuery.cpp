/*
 * Answers what is on screen and what a finger could land on, by walking the view tree afresh at
 * each call. The searches gather their candidates through allViews, which starts from roots and
 * filters in collect; reachOf makes the touch decision there and words the reason when it fails.
 * Geometry is compared in window coordinates, so frames of views at different depths can be set
 * against each other. Nothing is cached, so an answer holds only until the tree, the clock or the
 * focus moves.
 */
#include "kestrova/platform/automation/ViewQuery.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "kestrova/platform/uikit/UIKeyboard.h"

namespace kestrova::platform::automation {

// An alpha of exactly 0.01 still counts as shown, 0.009 does not.
bool isShownItself(const UIView& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

namespace {

// A given root is searched alone. The keyboard window is left out when it is itself the key
// window, or its views would be listed twice. The list is empty when there is no window at all.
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

// The frame is in window coordinates, unlike the one dump prints, which is in the superview's.
std::string named(const UIView& view) {
    std::string out = readableTypeName(typeid(view));
    if (auto text = view.inspectableText(); text && !text->empty()) out += " \"" + *text + "\"";
    return out + " " + describe(view.convert(view.bounds(), nullptr));
}

// The screen the view belongs to that is on its way out (being dismissed, or popped), if any.
const UIViewController* leavingScreen(const UIView& view) {
    // Starts at the view itself and climbs, so a label deep inside a popped screen counts as
    // leaving, and the nearest leaving screen is the one named.
    for (const UIView* v = &view; v; v = v->superviewPointer()) {
        const UIViewController* c = v->owningViewController();
        if (c && (c->isBeingDismissed() || c->isMovingFromParent())) return c;
    }
    return nullptr;
}

std::string screenNamed(const UIViewController& screen) {
    std::string out = readableTypeName(typeid(screen));
    if (screen.title() && !screen.title()->empty()) out += " \"" + *screen.title() + "\"";
    return out;
}

// What is in front of `view` at `point` (window coordinates) and takes the touch there: the
// front-most such view, looked for from the window down, among the views drawn after each view
// of the chain that holds `view`.
std::shared_ptr<UIView> coverAt(const UIView& view, CGPoint point) {
    // The chain runs from the view up to the window's direct child and is read backwards,
    // outermost first. With a window holding A and B, and A holding the view and C, the chain is
    // view, A: B is tried first, then C. The view's own subviews are not tried, so they never
    // count as covering it.
    std::vector<const UIView*> chain;
    for (const UIView* v = &view; v->superviewPointer(); v = v->superviewPointer())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UIView* v = *it;
        const auto& siblings = v->superviewPointer()->subviews();
        // Subviews are drawn in order, so going from the last one back to v meets just those in
        // front of it, front-most first.
        for (auto s = siblings.rbegin(); s != siblings.rend() && s->get() != v; ++s) {
            // A sibling that takes no touch at the point gives null and is passed over, even if it
            // is drawn there.
            if (auto hit = (*s)->hitTest((*s)->convertFrom(point, nullptr))) return hit;
        }
    }
    return nullptr;
}

}  // namespace

Reach reachOf(const std::shared_ptr<UIView>& view) {
    if (view) return reachOf(view, view->bounds());
    Reach none;
    none.reason = "no view";
    return none;
}

// The checks run in a fixed order and the first that fails gives the reason. The null and window
// checks come first because the later ones dereference the view and convert to window coordinates.
// The point stays at zero until the part on screen is known.
Reach reachOf(const std::shared_ptr<UIView>& view, const CGRect& rect) {
    Reach reach;
    if (!view) {
        reach.reason = "no view";
        return reach;
    }
    if (!view->windowPointer()) {
        reach.reason = readableTypeName(typeid(*view)) + " is not in a window";
        return reach;
    }
    const std::string what = named(*view);
    if (!isVisible(*view)) {
        reach.reason = what + " is not shown (it or what holds it is hidden or transparent)";
        return reach;
    }
    if (const UIViewController* screen = leavingScreen(*view)) {
        reach.leaving = true;
        reach.reason = what + " is leaving: its screen " + screenNamed(*screen) +
                       " is on its way out (let the clock move until it has gone)";
        return reach;
    }
    // The part on screen: inside every view that holds it (hit-testing enters a view only at
    // points inside its bounds) and the window.
    CGRect part = view->convert(rect, nullptr);
    // Each holder cuts the part down further, the window last. A part from x 300 to 420 in a
    // holder from 0 to 390 becomes 300 to 390, so its middle moves from 360 to 345. A window has
    // no holder, and its rect is taken as it is.
    for (const UIView* v = view->superviewPointer(); v; v = v->superviewPointer()) {
        const CGRect holder = v->convert(v->bounds(), nullptr);
        const CGFloat left = std::max(part.minX(), holder.minX()),
                      right = std::min(part.maxX(), holder.maxX()),
                      top = std::max(part.minY(), holder.minY()),
                      bottom = std::min(part.maxY(), holder.maxY());
        // Strict comparisons: a part that only touches the holder's edge, or has no width or
        // height, counts as outside.
        if (!(left < right && top < bottom)) {
            reach.reason = what + " is outside what " + named(*v) + " shows (off screen)";
            return reach;
        }
        part = {left, top, right - left, bottom - top};
    }
    // This single point decides: a view covered at its edges but free in the middle is touchable,
    // and the reverse is not.
    reach.point = {part.midX(), part.midY()};
    if (auto cover = coverAt(*view, reach.point)) {
        reach.cover = cover;
        reach.reason = what + " is covered at (" + describe(reach.point.x) + "," +
                       describe(reach.point.y) + ") by " + named(*cover);
        // Sets leaving for the cover's sake too, so a caller can tell an obstacle that goes with
        // time from one that stays.
        if (const UIViewController* screen = leavingScreen(*cover)) {
            reach.leaving = true;
            reach.reason += ", whose screen " + screenNamed(*screen) +
                            " is on its way out (let the clock move until it has gone)";
        }
        return reach;
    }
    reach.touchable = true;
    return reach;
}

bool isTouchable(const std::shared_ptr<UIView>& view) {
    return reachOf(view).touchable;
}

namespace {

// The view with the keyboard's focus, shown and staying: a customer types into it without
// touching it (a screen may lay a blocker over everything while a field is edited, so that a tap
// anywhere ends the edit).
bool isTypedInto(const UIView& view) {
    return view.isFirstResponder() && isVisible(view) && !leavingScreen(view);
}

void collect(const std::shared_ptr<UIView>& v, bool visibleOnly,
             std::vector<std::shared_ptr<UIView>>& out) {
    // A hidden view ends the walk for its whole subtree, but one that is merely covered or off
    // screen does not: a subview has its own middle, which may be free.
    if (visibleOnly && !isShownItself(*v)) return;
    if (!visibleOnly || isTouchable(v) || isTypedInto(*v)) out.push_back(v);
    for (const auto& sub : v->subviews()) collect(sub, visibleOnly, out);
}

}  // namespace

namespace {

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
    // Comes after the line is written, so a hidden view still appears, marked as such, without
    // what it holds.
    if (visibleOnly && !isShownItself(*v)) return;
    for (const auto& sub : v->subviews()) dump(sub, depth + 1, visibleOnly, out);
}

}  // namespace

// %g keeps six significant digits and drops trailing zeros: 216.0 prints as 216, 0.1 + 0.2 as 0.3,
// and 1234567 as 1.23457e+06.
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
        // collect looks only at the root and below, so hidden ancestors of a given root have to be
        // checked here. Windows found by roots need no such check.
        if (visibleOnly && root && !isVisible(*r)) continue;
        collect(r, visibleOnly, out);
    }
    return out;
}

std::shared_ptr<UIView> findView(const std::string& accessibilityIdentifier,
                                 const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, false)) {
        // When several views share an identifier, the first in depth-first order wins. An empty
        // identifier matches the first view that has none.
        if (v->accessibilityIdentifier() == accessibilityIdentifier) return v;
    }
    return nullptr;
}

std::shared_ptr<UIView> findViewWithText(const std::string& text,
                                         const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, true)) {
        // A view without any text never matches, not even an empty `text`.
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
    // The cast passes null through, so no key window and a front-most controller of another kind
    // both give null.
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
