#include "kestrova/platform/automation/Actions.h"

#include <optional>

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

TapResult notFound(std::string message) {
    TapResult r;
    r.message = std::move(message);
    return r;
}

// A tap on the part `rect` of the view (its own coordinates) where a finger would land on it: the
// middle of that part on screen, when a customer could touch it there now (ViewQuery.h); else the
// result says why, and only what stays in front of it, if anything, takes the touch.
TapResult tapPart(const std::shared_ptr<UIView>& view, const std::optional<CGRect>& rect) {
    if (!view) return notFound("no view to tap");
    auto window = view->window();
    if (!window) return notFound(readableTypeName(typeid(*view)) + " is not in a window");
    // What a person sees has been laid out.
    const Reach reach = asTouch([&] {
        window->layoutIfNeeded();
        return rect ? reachOf(view, *rect) : reachOf(view);
    });
    if (!reach) {
        TapResult refused = notFound("the tap cannot land: " + reach.reason);
        // A finger meets what stays in front of the view, and that takes the touch; nothing on its
        // way out takes one (the platform holds touches back during a transition).
        if (reach.cover && !reach.leaving) {
            refused.hit = asTouch([&] { return window->sendTap(reach.point); });
            refused.message += ", which took the tap";
        }
        return refused;
    }
    TapResult result;
    result.hit = asTouch([&] { return window->sendTap(reach.point); });
    if (!result.hit) {
        result.message = "nothing took the tap at (" + describe(reach.point.x) + "," +
                         describe(reach.point.y) + ")";
        return result;
    }
    // Reached: the hit view is the target or inside it, or holds it while the target (and what is
    // between) lets touches through by nature, as a label in a button does. A disabled control is
    // not reached.
    result.reachedTarget = result.hit->isDescendant(view.get());
    if (!result.reachedTarget && view->isDescendant(result.hit.get())) {
        result.reachedTarget = dynamic_cast<const UIControl*>(view.get()) == nullptr;
        for (const UIView* v = view.get(); v && v != result.hit.get(); v = v->superviewPointer()) {
            if (v->isUserInteractionEnabled() || !isShownItself(*v)) result.reachedTarget = false;
        }
    }
    if (!result.reachedTarget) {
        result.message = "the tap on " + readableTypeName(typeid(*view)) + " went to " +
                         readableTypeName(typeid(*result.hit)) + " " +
                         describe(result.hit->convert(result.hit->bounds(), nullptr)) +
                         (dynamic_cast<const UIControl*>(view.get()) &&
                                  !static_cast<const UIControl&>(*view).isEnabled()
                              ? " (it is disabled)"
                              : " (it takes no touches there)");
    }
    return result;
}

}  // namespace

TapResult tap(const std::shared_ptr<UIView>& view) {
    return tapPart(view, std::nullopt);
}

TapResult tapText(const std::string& text) {
    auto view = findViewWithText(text);
    if (!view) return notFound("no view a customer could touch shows \"" + text + "\"");
    return tap(view);
}

TapResult tapIdentifier(const std::string& accessibilityIdentifier) {
    auto view = findView(accessibilityIdentifier);
    if (!view) return notFound("no view has the identifier \"" + accessibilityIdentifier + "\"");
    return tap(view);
}

TapResult tapPlaceholder(const std::string& placeholder) {
    auto field = findViewWithPlaceholder(placeholder);
    if (!field)
        return notFound("no field a customer could touch has the placeholder \"" + placeholder +
                        "\"");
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

TapResult tapSegment(const std::shared_ptr<UISegmentedControl>& control, int index) {
    if (!control) return notFound("no segmented control to tap");
    if (index < 0 || index >= control->numberOfSegments()) {
        return notFound("the segmented control has " + std::to_string(control->numberOfSegments()) +
                        " segments, no segment " + std::to_string(index));
    }
    return tapPart(control, control->segmentFrame(index));
}

TapResult toggle(const std::shared_ptr<UISwitch>& control) {
    return tapPart(control, std::nullopt);
}

TapResult tapRow(const std::shared_ptr<UITableView>& table, const IndexPath& row) {
    if (!table) return notFound("no table to tap");
    auto cell = table->cellForRow(row);
    if (!cell)
        return notFound("row " + std::to_string(row.row) + " of section " +
                        std::to_string(row.section) + " is not shown");
    return tapPart(cell, std::nullopt);
}

TapResult tapItem(const std::shared_ptr<UICollectionView>& collection, const IndexPath& item) {
    if (!collection) return notFound("no collection view to tap");
    auto cell = collection->cellForItem(item);
    if (!cell)
        return notFound("item " + std::to_string(item.item()) + " of section " +
                        std::to_string(item.section) + " is not shown");
    return tapPart(cell, std::nullopt);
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
