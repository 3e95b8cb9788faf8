/*
 * Loads a controller's view on first use, keeps parent and child links, reports appearance
 * changes, and shows one controller over another in a window. Presenting and dismissing work in
 * two halves: the first sets flags, arranges views and sends the "will" hooks at once, while the
 * second is a closure in a program-wide list, run later by the main run loop, that sends the "did"
 * hooks and the completion. Both flush that list before they check any links. Presentation links
 * live on the outermost container, so a call on a child acts on its root.
 */
#include "kestrova/platform/uikit/UIViewController.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/ThreadCheck.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIKitTesting.h"
#include "kestrova/platform/uikit/UINavigationController.h"

namespace kestrova::platform {

namespace {

// A transition under way: `finish` runs once, when its time comes or when another transition
// starts first.
struct PendingTransition {
    std::function<void()> finish;
    bool done = false;
    // Zero means no timer was set, so there is nothing to cancel.
    RunLoop::TimedId timed = 0;
};

// One list for all controllers, oldest first. No lock guards it, so it belongs to the main thread.
std::vector<std::shared_ptr<PendingTransition>>& pendingTransitions() {
    static std::vector<std::shared_ptr<PendingTransition>> list;
    return list;
}

// Marks the transition done and takes it off the list before running `finish`, so a closure that
// starts or flushes transitions cannot run this one again. Moving the closure to a local also
// frees the controllers it captured once it returns.
void completeTransition(const std::shared_ptr<PendingTransition>& t) {
    if (t->done) return;
    t->done = true;
    auto& list = pendingTransitions();
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
    if (t->timed) RunLoop::main().cancel(t->timed);
    auto finish = std::move(t->finish);
    t->finish = nullptr;
    if (finish) finish();
}

void warn(const std::string& message) {
    std::fprintf(stderr, "UIKit: %s\n", message.c_str());
}

// Tells whether the presenter's view is taken out of the window once covered. A style that is
// neither here nor among the sheets in `presentationFrame` covers the window but leaves the
// presenter's view in place.
bool isFullScreen(UIModalPresentationStyle style) {
    return style == UIModalPresentationStyle::fullScreen ||
           style == UIModalPresentationStyle::currentContext;
}

// The presented view's frame in the window: the whole window, except a page or form sheet, which
// starts 10 points below the status bar.
CGRect presentationFrame(UIModalPresentationStyle style, const UIWindow& window) {
    CGRect bounds = window.bounds();
    if (style == UIModalPresentationStyle::automatic ||
        style == UIModalPresentationStyle::pageSheet ||
        style == UIModalPresentationStyle::formSheet ||
        style == UIModalPresentationStyle::popover) {
        // With a status bar 44 high and a 390 x 844 window at the origin, `top` is 54 and the
        // frame is {0, 54, 390, 790}: the sheet still reaches the bottom edge.
        CGFloat top = UIApplication::shared().statusBarFrame().size.height + 10;
        return {bounds.origin.x, bounds.origin.y + top, bounds.size.width,
                bounds.size.height - top};
    }
    return bounds;
}

}  // namespace

UIViewController::UIViewController() = default;

// Children, a presented controller and the view may outlive this object through other owners, so
// their raw back pointers are cleared. The comparisons with `this` leave alone a link that has
// since passed to another controller.
UIViewController::~UIViewController() {
    for (auto& child : children_) child->parent_ = nullptr;
    if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
}

// Null when no shared pointer owns the controller, as during its constructor; callers check for
// that where they need an owner.
std::shared_ptr<UIViewController> UIViewController::sharedController() {
    return std::static_pointer_cast<UIViewController>(weak_from_this().lock());
}

// ---- View ----

const std::shared_ptr<UIView>& UIViewController::view() {
    // `loadingView_` stops a `loadView` that itself asks for `view()` from recursing; such a
    // nested call gets whatever is set so far, possibly null. `viewDidLoad` runs after the flag is
    // cleared and the view is stored, so it can use `view()` freely.
    assertMainThread("UIViewController::view");
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Covers an override of `loadView` that sets no view.
        if (!view_) setView(std::make_shared<UIView>(UIScreen::main().bounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->viewController_ = this;
}

void UIViewController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::main().bounds());
    view->setBackgroundColor(std::nullopt);
    setView(std::move(view));
}

// ---- Containment ----

std::shared_ptr<UIViewController> UIViewController::parent() const {
    if (!parent_) return nullptr;
    return std::static_pointer_cast<UIViewController>(parent_->weak_from_this().lock());
}

// Changes the links only and sends no hooks. A child has one parent at a time, so it leaves its
// former one first; attaching it again to the same parent adds no duplicate.
void UIViewController::attachChild(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this) return;
    auto keep = child;
    if (child->parent_ && child->parent_ != this) child->parent_->detachChild(child.get());
    if (std::find(children_.begin(), children_.end(), child) == children_.end())
        children_.push_back(child);
    child->parent_ = this;
}

// `child` is still read after the erase, which may drop the parent's reference, so the caller must
// hold one of its own.
void UIViewController::detachChild(UIViewController* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.get() == child; });
    if (it != children_.end()) children_.erase(it);
    if (child->parent_ == this) child->parent_ = nullptr;
}

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
    assertMainThread("UIViewController::addChild");
    if (!child || child.get() == this) return;
    // An ancestor added as a child would close a loop, and walks up `parent_` such as
    // `containerRoot` would not end.
    for (UIViewController* a = parent_; a; a = a->parent_) {
        if (a == child.get()) {
            warn("refused to add an ancestor as a child controller");
            return;
        }
    }
    // Only `willMove` is sent here; as on the platform, the caller sends `didMove` when the
    // child's view is in place. `removeFromParent` is the mirror image and sends only
    // `didMove(nullptr)`.
    child->willMove(this);
    attachChild(child);
}

void UIViewController::removeFromParent() {
    assertMainThread("UIViewController::removeFromParent");
    if (!parent_) return;
    auto keep = sharedController();
    parent_->detachChild(this);
    didMove(nullptr);
}

// ---- Appearance ----

bool UIViewController::isBeingPresented() const {
    // The flag is set on the presented controller itself, so children find it by walking up
    // through their containers.
    for (const UIViewController* c = this; c; c = c->parent_) {
        if (c->beingPresented_) return true;
    }
    return false;
}

bool UIViewController::isBeingDismissed() const {
    for (const UIViewController* c = this; c; c = c->parent_) {
        if (c->beingDismissed_) return true;
    }
    return false;
}

// Picks the children whose view is loaded and lies inside this view; reading `view_` directly
// avoids loading one. The result holds shared pointers in a separate list, so a hook may add or
// remove children during the caller's loop.
std::vector<std::shared_ptr<UIViewController>> UIViewController::childrenForAppearanceForwarding()
    const {
    std::vector<std::shared_ptr<UIViewController>> out;
    if (!view_) return out;
    for (const auto& child : children_) {
        if (child->view_ && child->view_->isDescendant(view_.get())) out.push_back(child);
    }
    return out;
}

// A second call in the same direction is ignored, so each hook is sent once per change. A call in
// the other direction is accepted midway: from appearing, the state goes straight to disappearing
// and `viewDidAppear` is skipped. The controller's own hook runs before its children's.
void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // Keeps the controller alive should a hook release its last other owner.
    auto keep = weak_from_this().lock();
    if (isAppearing) {
        if (appearance_ == AppearanceState::appeared || appearance_ == AppearanceState::appearing)
            return;
        loadViewIfNeeded();
        appearance_ = AppearanceState::appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappeared ||
            appearance_ == AppearanceState::disappearing)
            return;
        appearance_ = AppearanceState::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (auto& child : childrenForAppearanceForwarding())
        child->beginAppearanceTransition(isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    // Read before the hook, which may begin another transition and overwrite it.
    const bool animated = appearanceAnimated_;
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(animated);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(animated);
    } else {
        // Without a matching begin there is nothing to end, here or in the children.
        return;
    }
    for (auto& child : childrenForAppearanceForwarding()) child->endAppearanceTransition();
}

void UIViewController::viewMovedToWindow(bool inWindow) {
    // A child whose view is put into (or taken out of) a parent that is on screen and not in a
    // transition of its own appears (disappears) at once, as on the platform.
    if (!parent_ || !parent_->shouldAutomaticallyForwardAppearanceMethods()) return;
    // While the parent is in transition, its begin and end calls are forwarded to the children, so
    // acting here too could report the change twice.
    if (parent_->appearance_ != AppearanceState::appeared) return;
    if (inWindow && appearance_ == AppearanceState::disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (!inWindow && appearance_ == AppearanceState::appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

// ---- Transitions ----

void UIViewController::startTransition(bool animated, std::function<void()> finish) {
    auto t = std::make_shared<PendingTransition>();
    t->finish = std::move(finish);
    pendingTransitions().push_back(t);
    auto run = [t] { completeTransition(t); };
    if (animated) {
        t->timed =
            RunLoop::main().schedule(RunLoop::main().now() + animatedTransitionDuration, run);
    } else {
        RunLoop::main().enqueue(run);
    }
}

void UIViewController::finishPendingTransitions() {
    // Looping until the list is empty also completes transitions that a `finish` closure starts.
    while (!pendingTransitions().empty()) {
        // A copy is needed, since `completeTransition` erases the list's own element.
        auto t = pendingTransitions().front();
        completeTransition(t);
    }
}

std::size_t UIViewController::pendingTransitionCount() {
    return pendingTransitions().size();
}

// Drops pending transitions without sending their hooks or completions. Callbacks already
// scheduled still hold their record, and `done` turns them into no-ops.
void resetTransitionsForTesting() {
    auto list = std::move(pendingTransitions());
    pendingTransitions().clear();
    for (auto& t : list) {
        t->done = true;
        t->finish = nullptr;
    }
}

// ---- Presentation ----

UIViewController* UIViewController::containerRoot() {
    UIViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

const UIViewController* UIViewController::containerRoot() const {
    const UIViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    return containerRoot()->presented_;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    const UIViewController* root = containerRoot();
    if (!root->presenting_) return nullptr;
    return root->presenting_->sharedController();
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not answer itself.
    for (UIViewController* c = parent_; c; c = c->parent_) {
        if (auto* nav = dynamic_cast<UINavigationController*>(c)) {
            return std::static_pointer_cast<UINavigationController>(nav->weak_from_this().lock());
        }
    }
    return nullptr;
}

void UIViewController::show(const std::shared_ptr<UIViewController>& viewController,
                            const void* sender) {
    (void)sender;
    if (auto nav = navigationController()) {
        nav->pushViewController(viewController, true);
    } else {
        present(viewController, true);
    }
}

UIResponder* UIViewController::next() const {
    if (parent_) return parent_;
    if (view_ && view_->superviewPointer()) return view_->superviewPointer();
    return nullptr;
}

// A refused call changes no links and does not run `completion`.
void UIViewController::present(const std::shared_ptr<UIViewController>& viewController,
                               bool animated, std::function<void()> completion) {
    assertMainThread("UIViewController::present");
    if (!viewController) return;
    // A dismissal under way keeps `presented_` set until its closure runs; without this flush the
    // check below would refuse a new presentation.
    finishPendingTransitions();
    UIViewController* host = containerRoot();
    auto hostRef = host->sharedController();
    const UIViewController& presented = *viewController;
    const std::string what = readableTypeName(typeid(presented));
    if (!hostRef) {
        warn("refused to present " + what + " from a controller that no shared pointer owns");
        return;
    }
    if (host->presented_) {
        warn("refused to present " + what + ": the presenter is already presenting a controller");
        return;
    }
    if (host->beingDismissed_) {
        warn("refused to present " + what + ": the presenter is being dismissed");
        return;
    }
    if (viewController->presenting_ || viewController->parent_ || viewController.get() == host) {
        warn("refused to present " + what + ": it is already presented or is a child controller");
        return;
    }
    // Catches the bottom of the chain, whose own `presenting_` is null. If A presents B and B
    // presents C, then C presenting A passes the check above, but this walk goes from B to A and
    // refuses.
    for (UIViewController* p = host->presenting_; p; p = p->presenting_) {
        if (p == viewController.get()) {
            warn("refused to present " + what + ": it is already in the presentation chain");
            return;
        }
    }
    UIWindow* window = host->view_ ? host->view_->windowPointer() : nullptr;
    if (!window) {
        warn("refused to present " + what + ": the presenter's view is not in a window");
        return;
    }

    const UIModalPresentationStyle style = viewController->modalStyle_;
    const bool full = isFullScreen(style);
    host->presented_ = viewController;
    viewController->presenting_ = host;
    viewController->presentedFullScreen_ = full;
    viewController->presenterViewRemoved_ = false;
    // Set before the view is loaded, so `viewDidLoad` can already see `isBeingPresented`.
    viewController->beingPresented_ = true;

    const auto& view = viewController->view();
    view->setFrame(presentationFrame(style, *window));
    // Both "will" hooks run before the new view enters the window, the presenter's first.
    if (full) host->beginAppearanceTransition(false, animated);
    viewController->beginAppearanceTransition(true, animated);
    window->addSubview(view);
    view->layoutIfNeeded();

    // The captured shared pointers keep both controllers alive until the transition ends.
    startTransition(animated, [hostRef, viewController, full, completion = std::move(completion)] {
        viewController->beingPresented_ = false;
        if (full && hostRef->view_ && hostRef->view_->superviewPointer() &&
            hostRef->view_.get() != viewController->view_.get()) {
            hostRef->view_->removeFromSuperview();
            // Remembered so that `dismiss` knows to put the presenter's view back.
            viewController->presenterViewRemoved_ = true;
        }
        if (full) hostRef->endAppearanceTransition();
        viewController->endAppearanceTransition();
        if (completion) completion();
    });
}

// Works from either side. If A presents B and B presents C, A's call removes B and C, while a call
// on B or C removes only C.
void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    assertMainThread("UIViewController::dismiss");
    finishPendingTransitions();
    UIViewController* root = containerRoot();
    UIViewController* target = nullptr;
    if (root->presented_) {
        target = root->presented_.get();
    } else if (root->presenting_) {
        target = root;
    }
    if (!target) {
        // Nothing to dismiss: the caller's continuation still runs, at the next turn.
        if (completion) RunLoop::main().enqueue(std::move(completion));
        return;
    }
    auto targetRef = target->sharedController();
    UIViewController* presenter = target->presenting_;
    auto presenterRef = presenter->sharedController();
    if (!targetRef || !presenterRef) return;

    // The stack that goes: the target and everything presented over it, top first.
    std::vector<std::shared_ptr<UIViewController>> stack;
    for (UIViewController* c = target; c; c = c->presented_.get())
        stack.push_back(c->sharedController());
    std::reverse(stack.begin(), stack.end());

    // Only the target's style counts, because its presenter is the controller that stays.
    const bool full = target->presentedFullScreen_;
    for (auto& c : stack) c->beingDismissed_ = true;
    // A controller already hidden by a full-screen one above it has disappeared, so this call and
    // the later end skip it.
    for (auto& c : stack) c->beginAppearanceTransition(false, animated);
    if (full && target->presenterViewRemoved_ && presenter->view_ && target->view_) {
        if (auto window = target->view_->window()) {
            // Goes below the target's view, so it is in place when that view is removed.
            window->insertSubview(presenter->view_, target->view_, false);
        }
        target->presenterViewRemoved_ = false;
    }
    if (full) presenter->beginAppearanceTransition(true, animated);

    startTransition(animated,
                    [stack, presenterRef, targetRef, full, completion = std::move(completion)] {
                        for (auto& c : stack) {
                            if (c->view_) c->view_->removeFromSuperview();
                        }
                        for (auto& c : stack) c->endAppearanceTransition();
                        if (full) presenterRef->endAppearanceTransition();
                        // The flags and links are cleared after the "did" hooks, which can
                        // therefore still see `isBeingDismissed`. `stack` keeps the controllers
                        // alive while the links between them are cut.
                        for (auto& c : stack) {
                            c->beingDismissed_ = false;
                            c->presenting_ = nullptr;
                            c->presented_.reset();
                        }
                        if (presenterRef->presented_ == targetRef) presenterRef->presented_.reset();
                        // Runs last, when the presenter's link is clear, so it may present again
                        // at once.
                        if (completion) completion();
                    });
}

}  // namespace kestrova::platform
