#include "support/UIDriver.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIControl.h"

using namespace platform;

namespace test_support {

namespace {

std::vector<std::shared_ptr<UIView>> roots(const std::shared_ptr<UIView>& root) {
    if (root) return {root};
    if (auto key = UIApplication::shared().keyWindow()) return {key};
    std::vector<std::shared_ptr<UIView>> out;
    for (auto& w : UIApplication::shared().windows()) out.push_back(w);
    return out;
}

bool shown(const UIView& v) { return !v.isHidden() && v.alpha() >= 0.01; }

void collect(const std::shared_ptr<UIView>& v, bool visibleOnly, std::vector<std::shared_ptr<UIView>>& out) {
    if (visibleOnly && !shown(*v)) return;
    out.push_back(v);
    for (const auto& sub : v->subviews()) collect(sub, visibleOnly, out);
}

std::string formatNumber(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// The view's dynamic type, read from a reference (typeid of a dereferenced pointer call is an
// evaluated expression clang warns about).
std::string typeNameOf(const UIView& view) {
    return readableTypeName(typeid(view));
}

std::string formatRect(const CGRect& r) {
    return "(" + formatNumber(r.origin.x) + "," + formatNumber(r.origin.y) + "," + formatNumber(r.size.width) + "," +
           formatNumber(r.size.height) + ")";
}

void dump(const std::shared_ptr<UIView>& v, int depth, bool visibleOnly, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << typeNameOf(*v) << " "
        << formatRect(v->frame());
    if (!v->accessibilityIdentifier().empty()) out << " id=\"" << v->accessibilityIdentifier() << "\"";
    if (auto text = v->inspectableText()) out << " text=\"" << *text << "\"";
    if (auto details = v->inspectableDetails(); !details.empty()) out << " " << details;
    if (v->alpha() < 1) out << " alpha=" << formatNumber(v->alpha());
    if (v->isHidden()) out << " hidden";
    out << "\n";
    if (visibleOnly && !shown(*v)) return;
    for (const auto& sub : v->subviews()) dump(sub, depth + 1, visibleOnly, out);
}

}  // namespace

// ---- Set-up ----

void resetUIKit() {
    UIViewController::resetTransitionsForTesting();
    RunLoop::main().reset();
    RunLoop::main().useManualClock(0);
    UIApplication::shared().resetForTesting();
    UIScreen::main().resetForTesting();
    UIView::clearRecordedAnimations();
    TextMetrics::reset();
    UIKeyboard::resetForTesting();
    // What the windows' teardown queued.
    RunLoop::main().reset();
    UIViewController::resetTransitionsForTesting();
}

UITestEnvironment::UITestEnvironment() {
    resetUIKit();
    window = std::make_shared<UIWindow>();
    host = std::make_shared<UIViewController>();
    host->loadViewIfNeeded();
    host->view()->setBackgroundColor(UIColor::white());
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    RunLoop::main().drain();
}

UITestEnvironment::~UITestEnvironment() {
    host.reset();
    window.reset();
    resetUIKit();
    RunLoop::main().useSteadyClock();
}

void UIKitTest::SetUp() { environment_ = std::make_unique<UITestEnvironment>(); }

void UIKitTest::TearDown() { environment_.reset(); }

// ---- Seeing ----

bool isVisible(const UIView& view) {
    if (!view.windowPointer()) return false;
    for (const UIView* v = &view; v; v = v->superviewPointer()) {
        if (!shown(*v)) return false;
    }
    return true;
}

std::vector<std::shared_ptr<UIView>> allViews(const std::shared_ptr<UIView>& root, bool visibleOnly) {
    std::vector<std::shared_ptr<UIView>> out;
    for (auto& r : roots(root)) {
        if (visibleOnly && root && !isVisible(*r)) continue;
        collect(r, visibleOnly, out);
    }
    return out;
}

std::shared_ptr<UIView> findView(const std::string& accessibilityIdentifier, const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, false)) {
        if (v->accessibilityIdentifier() == accessibilityIdentifier) return v;
    }
    return nullptr;
}

std::shared_ptr<UIView> findViewWithText(const std::string& text, const std::shared_ptr<UIView>& root) {
    for (auto& v : allViews(root, true)) {
        if (v->inspectableText() == text) return v;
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

// ---- Acting ----

TapResult tap(const std::shared_ptr<UIView>& view) {
    TapResult result;
    if (!view) {
        result.message = "no view to tap";
        return result;
    }
    auto window = view->window();
    if (!window) {
        result.message = typeNameOf(*view) + " is not in a window";
        return result;
    }
    // What a person sees has been laid out.
    window->layoutIfNeeded();
    const CGRect b = view->bounds();
    const CGPoint point = view->convert(CGPoint{b.midX(), b.midY()}, nullptr);
    result.hit = window->sendTap(point);
    if (!result.hit) {
        result.message = "nothing took the tap at (" + formatNumber(point.x) + "," + formatNumber(point.y) + ")";
        return result;
    }
    // Reached: the hit view is the target or inside it, or holds it while the target (and what is
    // between) lets touches through by nature, as a label in a button does. A disabled control or a
    // covered view is not reached.
    result.reachedTarget = result.hit->isDescendant(view.get());
    if (!result.reachedTarget && view->isDescendant(result.hit.get())) {
        result.reachedTarget = dynamic_cast<const UIControl*>(view.get()) == nullptr;
        for (const UIView* v = view.get(); v && v != result.hit.get(); v = v->superviewPointer()) {
            if (v->isUserInteractionEnabled() || !shown(*v)) result.reachedTarget = false;
        }
    }
    if (!result.reachedTarget) {
        result.message = "the tap went to " + typeNameOf(*result.hit) + " " + formatRect(result.hit->frame()) +
                         " in front of " + typeNameOf(*view);
    }
    return result;
}

TapResult tapText(const std::string& text) {
    auto view = findViewWithText(text);
    if (!view) {
        TapResult r;
        r.message = "no visible view shows \"" + text + "\"";
        return r;
    }
    return tap(view);
}

TapResult tapIdentifier(const std::string& accessibilityIdentifier) {
    auto view = findView(accessibilityIdentifier);
    if (!view) {
        TapResult r;
        r.message = "no view has the identifier \"" + accessibilityIdentifier + "\"";
        return r;
    }
    return tap(view);
}

std::shared_ptr<UIView> tapAt(CGPoint pointInWindow, const std::shared_ptr<UIWindow>& window) {
    auto w = window ? window : UIApplication::shared().keyWindow();
    return w ? w->sendTap(pointInWindow) : nullptr;
}

bool tapAlertAction(const std::string& title) {
    auto alert = presentedAlert();
    if (!alert) return false;
    for (const auto& action : alert->actions()) {
        if (action->title() == title) {
            auto button = alert->buttonFor(action);
            if (!button) return false;
            // Lay the alert out first, so that the button has its place.
            alert->view()->layoutIfNeeded();
            return static_cast<bool>(tap(button));
        }
    }
    return false;
}

// ---- Time ----

void advance(double seconds) { RunLoop::main().advance(seconds); }

bool runUntilIdle(double maxSeconds) {
    auto& loop = RunLoop::main();
    auto idle = [&] { return loop.queuedCount() == 0 && loop.pendingTimedCount() == 0; };
    if (!loop.isManualClock()) return loop.runUntil(idle, maxSeconds);
    const double start = loop.now();
    for (;;) {
        loop.drain();
        if (idle()) return true;
        const double left = start + maxSeconds - loop.now();
        if (left <= 1e-9) return false;
        loop.advance(std::min(0.05, left));
    }
}

}  // namespace test_support
