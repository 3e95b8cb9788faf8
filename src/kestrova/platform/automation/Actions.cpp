#include "kestrova/platform/automation/Actions.h"

#include "kestrova/platform/automation/ViewQuery.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIControl.h"

namespace kestrova::platform::automation {

namespace {

// A touch is an event of the main run loop: the layout before it and what it sets off count as
// the main thread's work (RunLoop::workStretches).
template <class Event>
auto asTouch(Event&& event) {
    decltype(event()) result{};
    RunLoop::main().perform([&] { result = event(); });
    return result;
}

bool tapInside(const std::shared_ptr<UIView>& view, CGPoint pointInView) {
    if (!view || !view->windowPointer()) return false;
    const CGPoint inWindow = view->convert(pointInView, nullptr);
    auto hit = tapAt(inWindow, view->window());
    return hit && (hit == view || hit->isDescendant(view.get()));
}

CGPoint middle(const CGRect& r) {
    return {r.midX(), r.midY()};
}

TapResult notFound(std::string message) {
    TapResult r;
    r.message = std::move(message);
    return r;
}

}  // namespace

TapResult tap(const std::shared_ptr<UIView>& view) {
    TapResult result;
    if (!view) return notFound("no view to tap");
    auto window = view->window();
    if (!window) return notFound(readableTypeName(typeid(*view)) + " is not in a window");
    const CGPoint point = asTouch([&] {
        // What a person sees has been laid out.
        window->layoutIfNeeded();
        const CGRect b = view->bounds();
        return view->convert(CGPoint{b.midX(), b.midY()}, nullptr);
    });
    result.hit = asTouch([&] { return window->sendTap(point); });
    if (!result.hit) {
        result.message =
            "nothing took the tap at (" + describe(point.x) + "," + describe(point.y) + ")";
        return result;
    }
    // Reached: the hit view is the target or inside it, or holds it while the target (and what is
    // between) lets touches through by nature, as a label in a button does. A disabled control or a
    // covered view is not reached.
    result.reachedTarget = result.hit->isDescendant(view.get());
    if (!result.reachedTarget && view->isDescendant(result.hit.get())) {
        result.reachedTarget = dynamic_cast<const UIControl*>(view.get()) == nullptr;
        for (const UIView* v = view.get(); v && v != result.hit.get(); v = v->superviewPointer()) {
            if (v->isUserInteractionEnabled() || !isShownItself(*v)) result.reachedTarget = false;
        }
    }
    if (!result.reachedTarget) {
        result.message = "the tap went to " + readableTypeName(typeid(*result.hit)) + " " +
                         describe(result.hit->frame()) + " in front of " +
                         readableTypeName(typeid(*view));
    }
    return result;
}

TapResult tapText(const std::string& text) {
    auto view = findViewWithText(text);
    if (!view) return notFound("no visible view shows \"" + text + "\"");
    return tap(view);
}

TapResult tapIdentifier(const std::string& accessibilityIdentifier) {
    auto view = findView(accessibilityIdentifier);
    if (!view) return notFound("no view has the identifier \"" + accessibilityIdentifier + "\"");
    return tap(view);
}

TapResult tapPlaceholder(const std::string& placeholder) {
    auto field = findViewWithPlaceholder(placeholder);
    if (!field) return notFound("no visible field has the placeholder \"" + placeholder + "\"");
    return tap(field);
}

std::shared_ptr<UIView> tapAt(CGPoint pointInWindow, const std::shared_ptr<UIWindow>& window) {
    auto w = window ? window : UIApplication::shared().keyWindow();
    return w ? asTouch([&] { return w->sendTap(pointInWindow); }) : nullptr;
}

bool tapAlertAction(const std::string& title) {
    auto alert = presentedAlert();
    if (!alert) return false;
    for (const auto& action : alert->actions()) {
        if (action->title() == title) {
            auto button = alert->buttonFor(action);
            if (!button) return false;
            // Lay the alert out first, so that the button has its place.
            RunLoop::main().perform([&] { alert->view()->layoutIfNeeded(); });
            return static_cast<bool>(tap(button));
        }
    }
    return false;
}

bool tapSegment(const std::shared_ptr<UISegmentedControl>& control, int index) {
    if (!control || index < 0 || index >= control->numberOfSegments()) return false;
    return tapInside(control, middle(control->segmentFrame(index)));
}

bool toggle(const std::shared_ptr<UISwitch>& control) {
    if (!control) return false;
    return tapInside(control, middle(control->bounds()));
}

bool tapRow(const std::shared_ptr<UITableView>& table, const IndexPath& row) {
    if (!table) return false;
    auto cell = table->cellForRow(row);
    if (!cell) return false;
    return tapInside(cell, middle(cell->bounds()));
}

bool tapItem(const std::shared_ptr<UICollectionView>& collection, const IndexPath& item) {
    if (!collection) return false;
    auto cell = collection->cellForItem(item);
    if (!cell) return false;
    return tapInside(cell, middle(cell->bounds()));
}

ActionResult pick(UIPickerView& picker, int row, int component) {
    ActionResult result;
    const int rows = picker.numberOfRows(component);
    if (row < 0 || row >= rows) {
        result.message = "component " + std::to_string(component) + " has " + std::to_string(rows) +
                         " rows, no row " + std::to_string(row);
    } else if (!asTouch([&] { return picker.userSelectRow(row, component); })) {
        result.message = "the picker took no touches";
    } else {
        result.done = true;
    }
    return result;
}

void swipeToPage(UIScrollView& scrollView, int page, bool vertical) {
    RunLoop::main().perform([&] { scrollView.userScrollToPage(page, vertical); });
}

}  // namespace kestrova::platform::automation
