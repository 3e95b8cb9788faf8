#pragma once
// View controllers: a lazily built root view, the appearance life cycle, containment and modal
// presentation, as the platform orders them.
//
// Making one: `std::make_shared<MyController>(…)` (or `UIViewController::make<MyController>(…)`);
// nothing else is needed. Subclasses override `loadView` (to build their own root view; it must
// call `setView`), `viewDidLoad`, the appearance and layout hooks,
// `supportedInterfaceOrientations`. Controllers must be owned by a `std::shared_ptr` before they
// present, are presented or pushed.
//
// The view: the first read of `view()` runs `loadView` (by default a plain view of the main
// screen's bounds) and then `viewDidLoad`, once.
//
// Presentation: `present(vc, animated, completion)` is carried out by the top of the presenting
// controller's parent chain (its container), which must be in a window. It is refused, and its
// completion never runs, when that container already presents something (or is itself being
// dismissed), when `vc` is already presented or is a child, or when the container's view is in no
// window. The presented view goes on top of the window at once; `modalPresentationStyle`
// `fullScreen` (and `currentContext`) also sends the presenter `viewWillDisappear` /
// `viewDidDisappear` and takes its view out of the window when the transition ends; the default
// (`automatic`, a page sheet) and the other styles leave the presenter on screen without calls.
// Order: presenter's viewWillDisappear (full screen only), presented's viewWillAppear, …,
// presenter's viewDidDisappear, presented's viewDidAppear, completion.
//
// Dismissal: a controller that presents something dismisses what it presents; otherwise, when it
// was presented, its presenter dismisses it. (Both go through the container for a child.) The
// whole presented stack above the presenter goes, top first, with `isBeingDismissed` true during
// its disappear calls; a full-screen presenter's view comes back and gets its appear calls. A
// dismissal with nothing to dismiss changes nothing and runs its completion at the next turn of
// the main queue, so a caller's continuation is never lost.
//
// Timing: an animated transition ends `animatedTransitionDuration` seconds later on the main run
// loop's clock; a non-animated one at the next turn of the main queue. Transitions do not overlap:
// starting one (present, dismiss, push, pop, setting the navigation stack) first ends any that is
// still under way, at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIResponder.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {

class UINavigationController;
class UIWindow;

enum class UIModalPresentationStyle {
    automatic,
    fullScreen,
    pageSheet,
    formSheet,
    currentContext,
    custom,
    overFullScreen,
    overCurrentContext,
    popover,
    none
};

enum class UIInterfaceOrientationMask : std::uint32_t {
    portrait = 1u << 1,
    portraitUpsideDown = 1u << 2,
    landscapeRight = 1u << 3,
    landscapeLeft = 1u << 4,
    landscape = (1u << 3) | (1u << 4),
    all = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    allButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

class UIViewController : public UIResponder {
public:
    enum class AppearanceState { disappeared, appearing, appeared, disappearing };
    static constexpr double animatedTransitionDuration = 0.35;

    UIViewController();
    ~UIViewController() override;

    template <class T = UIViewController, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // ---- View ----
    // Loads the view on first read (`loadView`, then `viewDidLoad`).
    const std::shared_ptr<UIView>& view();
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // For `loadView`: makes `view` the root view.
    void setView(std::shared_ptr<UIView> view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const std::optional<std::string>& title() const { return title_; }
    virtual void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    // ---- Containment ----
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    std::shared_ptr<UIViewController> parent() const;
    UIViewController* parentPointer() const { return parent_; }
    // Calls `child->willMove(this)`, then adds it (taking it from any other parent). The caller
    // adds the child's view and calls `child->didMove(this)`, as on the platform.
    void addChild(const std::shared_ptr<UIViewController>& child);
    // Removes this controller from its parent and calls `didMove(nullptr)`; the caller calls
    // `willMove(nullptr)` first and removes the view.
    void removeFromParent();
    virtual void willMove(UIViewController* parent) { (void)parent; }
    virtual void didMove(UIViewController* parent) { (void)parent; }

    // ---- Appearance ----
    AppearanceState appearanceState() const { return appearance_; }
    // True during a presentation / dismissal of this controller or of one of its ancestors.
    bool isBeingPresented() const;
    bool isBeingDismissed() const;
    // True while a navigation controller pushes this controller / pops it.
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    // Children get their appearance calls from their parent automatically unless this is false.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // Sends `viewWillAppear`/`viewWillDisappear` (no-op when already in that state or past it)
    // and forwards it to the children shown in this controller's view.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    // Sends the matching `viewDidAppear`/`viewDidDisappear` and forwards it.
    void endAppearanceTransition();

    // ---- Presentation ----
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalStyle_ = style; }
    void present(const std::shared_ptr<UIViewController>& viewController, bool animated,
                 std::function<void()> completion = {});
    void dismiss(bool animated, std::function<void()> completion = {});
    // What this controller (or its container) presents, and who presented it (or its container).
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const;
    // The nearest navigation controller in the parent chain.
    std::shared_ptr<UINavigationController> navigationController() const;
    // Pushes onto the navigation controller when there is one, else presents; animated.
    virtual void show(const std::shared_ptr<UIViewController>& viewController,
                      const void* sender = nullptr);

    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const {
        return UIInterfaceOrientationMask::allButUpsideDown;
    }
    virtual bool shouldAutorotate() const { return true; }

    UIResponder* next() const override;

    // ---- Transitions (tests and the driver) ----
    // Ends every transition still under way, now.
    static void finishPendingTransitions();
    static std::size_t pendingTransitionCount();

protected:
    // The children that receive forwarded appearance calls: by default those whose views are
    // inside this controller's view.
    virtual std::vector<std::shared_ptr<UIViewController>> childrenForAppearanceForwarding() const;
    // Runs `finish` when the transition ends (see Timing above).
    static void startTransition(bool animated, std::function<void()> finish);
    std::shared_ptr<UIViewController> sharedController();
    void setMovingToParent(bool moving) { movingToParent_ = moving; }
    void setMovingFromParent(bool moving) { movingFromParent_ = moving; }
    // Links `child` under this controller without the willMove call (containers).
    void attachChild(const std::shared_ptr<UIViewController>& child);
    void detachChild(UIViewController* child);
    std::vector<std::shared_ptr<UIViewController>>& mutableChildren() { return children_; }

private:
    friend class UIView;
    friend class UIWindow;
    friend class UINavigationController;

    UIViewController* containerRoot();
    const UIViewController* containerRoot() const;
    // A child's view entered or left a window outside of its parent's own transitions.
    void viewMovedToWindow(bool inWindow);

    std::shared_ptr<UIView> view_;
    std::optional<std::string> title_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    UIViewController* parent_ = nullptr;           // non-owning: the parent owns its children
    std::shared_ptr<UIViewController> presented_;  // the presenter owns what it presents
    UIViewController* presenting_ = nullptr;       // non-owning back pointer
    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::automatic;
    bool presentedFullScreen_ = false;  // how this controller was presented
    bool presenterViewRemoved_ = false;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool loadingView_ = false;
};

constexpr UIInterfaceOrientationMask operator|(UIInterfaceOrientationMask a,
                                               UIInterfaceOrientationMask b) {
    return static_cast<UIInterfaceOrientationMask>(static_cast<std::uint32_t>(a) |
                                                   static_cast<std::uint32_t>(b));
}

}  // namespace kestrova::platform
