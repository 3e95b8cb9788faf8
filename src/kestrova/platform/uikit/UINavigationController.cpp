/*
 * Turns each stack change made here into one compare-and-switch step. The setter, the push and the
 * pops check their arguments and build the wanted stack; `changeStack` compares it with the
 * current children, tells and relinks the controllers that leave or arrive, and swaps the top view
 * inside the container. The closing half of that work is a closure, run directly off screen and
 * handed to `startTransition` on screen. Orientation answers come from two process-wide overrides
 * when set, else from the base class.
 */
#include "kestrova/platform/uikit/UINavigationController.h"

#include <algorithm>
#include <cstdio>

#include "kestrova/platform/foundation/ThreadCheck.h"
#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::platform {

namespace {

// One slot for the whole process, made on first use. An empty function tests false, which is how
// the callers know to use the base class's answer.
UINavigationController::OrientationsOverride& orientationsOverride() {
    static UINavigationController::OrientationsOverride o;
    return o;
}

UINavigationController::AutorotateOverride& autorotateOverride() {
    static UINavigationController::AutorotateOverride o;
    return o;
}

bool contains(const std::vector<std::shared_ptr<UIViewController>>& list,
              const UIViewController* c) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.get() == c; });
}

}  // namespace

UINavigationController::UINavigationController() = default;

UINavigationController::UINavigationController(
    std::shared_ptr<UIViewController> rootViewController) {
    if (rootViewController) setViewControllers({std::move(rootViewController)}, false);
}

// Only the top controller's view is loaded and added; controllers below it are not touched until a
// stack change brings them to the top.
void UINavigationController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::main().bounds());
    setView(view);
    if (auto top = topViewController()) {
        const auto& topView = top->view();
        topView->setFrame(view->bounds());
        view->addSubview(topView);
    }
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return children().empty() ? nullptr : children().back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

std::vector<std::shared_ptr<UIViewController>>
UINavigationController::childrenForAppearanceForwarding() const {
    if (auto top = topViewController()) return {top};
    return {};
}

void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers, bool animated) {
    std::vector<std::shared_ptr<UIViewController>> stack;
    for (auto& c : viewControllers) {
        // Nulls, the controller itself and repeats are dropped, the first occurrence winning: {a,
        // b, a} becomes {a, b}, so b ends up on top.
        if (!c || c.get() == this || contains(stack, c.get())) continue;
        // Unlike a push, this only reports a controller that has another parent; `changeStack`
        // then detaches it from that parent.
        if (c->parentPointer() && c->parentPointer() != this) {
            std::fprintf(
                stderr,
                "UIKit: a controller of another container was moved into a navigation stack\n");
        }
        stack.push_back(c);
    }
    changeStack(std::move(stack), animated, Kind::replace);
}

void UINavigationController::pushViewController(
    const std::shared_ptr<UIViewController>& viewController, bool animated) {
    if (!viewController || viewController.get() == this) return;
    if (contains(children(), viewController.get()) || viewController->parentPointer() ||
        viewController->presentingViewController()) {
        std::fprintf(stderr,
                     "UIKit: refused to push a controller that is already in a stack, a child or "
                     "presented\n");
        return;
    }
    // Works on a copy, because `changeStack` needs `children()` still unchanged to find out what
    // was added.
    auto stack = children();
    stack.push_back(viewController);
    changeStack(std::move(stack), animated, Kind::push);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
    if (children().size() < 2) return nullptr;
    auto stack = children();
    auto popped = stack.back();
    stack.pop_back();
    changeStack(std::move(stack), animated, Kind::pop);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(
    bool animated) {
    if (children().size() < 2) return {};
    // Copied before the change, since `changeStack` overwrites the vector these iterators point
    // into.
    std::vector<std::shared_ptr<UIViewController>> popped(children().begin() + 1, children().end());
    changeStack({children().front()}, animated, Kind::pop);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& viewController, bool animated) {
    auto it = std::find(children().begin(), children().end(), viewController);
    // Empty when the controller is not in the stack or is already the top. For {a, b, c}, going to
    // a returns {b, c} and leaves {a}.
    if (it == children().end() || it + 1 == children().end()) return {};
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, children().end());
    changeStack(std::vector<std::shared_ptr<UIViewController>>(children().begin(), it + 1),
                animated, Kind::pop);
    return popped;
}

void UINavigationController::show(const std::shared_ptr<UIViewController>& viewController,
                                  const void* sender) {
    (void)sender;
    pushViewController(viewController, true);
}

void UINavigationController::changeStack(std::vector<std::shared_ptr<UIViewController>> stack,
                                         bool animated, Kind kind) {
    assertMainThread("UINavigationController push, pop or set");
    // Has to come before the old stack and top are read, so that an earlier transition's closing
    // work is not mixed into this change.
    finishPendingTransitions();
    // Holds the controller alive through the callbacks below and, captured by `finish`, until the
    // transition ends; `finishLinks` itself has only a plain `this`.
    auto keep = sharedController();
    const auto old = children();
    const auto oldTop = topViewController();
    const auto newTop = stack.empty() ? nullptr : stack.back();

    // From {a, b, c} to {a, d}, `removed` is {b, c} and `added` is {d}; a is in neither and gets
    // no move calls.
    std::vector<std::shared_ptr<UIViewController>> removed, added;
    for (const auto& c : old) {
        if (!contains(stack, c.get())) removed.push_back(c);
    }
    for (const auto& c : stack) {
        if (!contains(old, c.get())) added.push_back(c);
    }

    // Leaving controllers hear of it first; arriving ones are told as they are added.
    for (auto& c : removed) c->willMove(nullptr);
    for (auto& c : added) c->willMove(this);
    mutableChildren() = stack;
    for (auto& c : added) {
        if (c->parentPointer() && c->parentPointer() != this)
            c->parentPointer()->detachChild(c.get());
        attachChild(c);
    }

    // Captures both lists by value because it can outlive this call. A removed controller is
    // detached only if this is still its parent, as it may have been given another one since
    // `willMove`.
    auto finishLinks = [this, removed, added] {
        for (auto& c : removed) {
            if (c->parentPointer() == this) detachChild(c.get());
            c->didMove(nullptr);
        }
        for (auto& c : added) c->didMove(this);
    };

    if (!isViewLoaded() || oldTop == newTop) {
        // No view to change, or the same top: the stack changes without appearance calls.
        if (isViewLoaded() && oldTop == newTop && newTop && newTop->viewIfLoaded() &&
            !newTop->viewIfLoaded()->isDescendant(viewIfLoaded().get())) {
            // The top stays the same, but its loaded view is no longer inside the container, so it
            // is put back.
            view()->addSubview(newTop->view());
        }
        for (auto& c : removed) {
            if (auto v = c->viewIfLoaded(); v && v->superviewPointer() == viewIfLoaded().get())
                v->removeFromSuperview();
        }
        finishLinks();
        return;
    }

    // A controller still appearing counts as on screen, so its children get their appearance calls
    // as well.
    const bool onScreen = appearanceState() == AppearanceState::appeared ||
                          appearanceState() == AppearanceState::appearing;
    const auto& container = view();
    if (newTop) {
        const auto& newView = newTop->view();  // loads it (viewDidLoad) before any appearance call
        newView->setFrame(container->bounds());
        // A pop places the revealed view relative to the outgoing one, provided that one is still
        // directly in the container; otherwise the new view is added last.
        if (kind == Kind::pop && oldTop && oldTop->viewIfLoaded() &&
            oldTop->viewIfLoaded()->superviewPointer() == container.get()) {
            container->insertSubview(newView, oldTop->viewIfLoaded(), false);
        } else {
            container->addSubview(newView);
        }
    }
    if (onScreen) {
        if (oldTop) {
            // Set before the transition begins, so that `viewWillDisappear` can read it. On a push
            // the old top stays in the stack and the flag is false.
            oldTop->setMovingFromParent(contains(removed, oldTop.get()));
            oldTop->beginAppearanceTransition(false, animated);
        }
        if (newTop) {
            newTop->setMovingToParent(contains(added, newTop.get()));
            newTop->beginAppearanceTransition(true, animated);
        }
    }
    // Laid out after `viewWillAppear`, so changes made there are in place before the transition
    // starts.
    if (newTop) newTop->view()->layoutIfNeeded();

    auto finish = [keep, oldTop, newTop, removed, onScreen, finishLinks] {
        // A covered controller's view is taken out as well, though the controller stays in the
        // stack; a later pop adds it again. A view that has meanwhile moved to another superview
        // is left alone.
        if (oldTop && oldTop != newTop) {
            if (auto v = oldTop->viewIfLoaded();
                v && v->superviewPointer() == keep->viewIfLoaded().get()) {
                v->removeFromSuperview();
            }
        }
        for (auto& c : removed) {
            if (auto v = c->viewIfLoaded();
                v && v->superviewPointer() == keep->viewIfLoaded().get())
                v->removeFromSuperview();
        }
        // The order matters: the did-appear and did-disappear calls still see the moving flags,
        // which are cleared next, and `didMove` comes last.
        if (onScreen) {
            if (oldTop) oldTop->endAppearanceTransition();
            if (newTop) newTop->endAppearanceTransition();
        }
        if (oldTop) oldTop->setMovingFromParent(false);
        if (newTop) newTop->setMovingToParent(false);
        finishLinks();
    };
    if (onScreen) {
        startTransition(animated, std::move(finish));
    } else {
        finish();
    }
}

// The override replaces the base answer entirely. It must not ask the same controller this
// question, as the call would come straight back here.
UIInterfaceOrientationMask UINavigationController::supportedInterfaceOrientations() const {
    if (orientationsOverride()) return orientationsOverride()(*this);
    return UIViewController::supportedInterfaceOrientations();
}

bool UINavigationController::shouldAutorotate() const {
    if (autorotateOverride()) return autorotateOverride()(*this);
    return UIViewController::shouldAutorotate();
}

// Passing an empty function brings back the default. Nothing is notified; the new answer is seen
// the next time a controller is asked.
void UINavigationController::setSupportedInterfaceOrientationsOverride(
    OrientationsOverride override) {
    orientationsOverride() = std::move(override);
}

void UINavigationController::setShouldAutorotateOverride(AutorotateOverride override) {
    autorotateOverride() = std::move(override);
}

}  // namespace kestrova::platform
