#pragma once
// The navigation controller: a stack of controllers of which the top one's view fills the
// controller's view. Its children are the stack.
//
// Life cycle while the navigation controller is on screen, as the platform orders it:
//   push:  new->willMove(nav), new->viewDidLoad (first time), top->viewWillDisappear,
//          new->viewWillAppear, …, top->viewDidDisappear, new->viewDidAppear, new->didMove(nav)
//   pop:   top->willMove(nullptr), top->viewWillDisappear, below->viewWillAppear, …,
//          top->viewDidDisappear, below->viewDidAppear, top->didMove(nullptr)
// with `isMovingToParent` / `isMovingFromParent` true on the pushed / popped controller meanwhile.
// Off screen the stack changes at once without appearance calls; the top controller then gets
// them when the navigation controller appears.
//
// The navigation bar is a flag only: controllers' views fill the whole view either way.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform {

class UINavigationController : public UIViewController {
public:
    UINavigationController();
    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const {
        return children();
    }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> viewControllers,
                            bool animated = false);
    // Pushing a controller that is already in the stack or has another parent is refused.
    virtual void pushViewController(const std::shared_ptr<UIViewController>& viewController,
                                    bool animated);
    // None when only the root is left.
    virtual std::shared_ptr<UIViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(
        const std::shared_ptr<UIViewController>& viewController, bool animated);

    std::shared_ptr<UIViewController> topViewController() const;
    // What the navigation controller presents, if anything, else the top of the stack.
    std::shared_ptr<UIViewController> visibleViewController() const;

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated) {
        (void)animated;
        navigationBarHidden_ = hidden;
    }

    // Pushes, animated.
    void show(const std::shared_ptr<UIViewController>& viewController,
              const void* sender = nullptr) override;

    // The platform's answer is its own default; an application may change it for every navigation
    // controller of the process (as an extension of the class would) with the overrides below.
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    using OrientationsOverride =
        std::function<UIInterfaceOrientationMask(const UINavigationController&)>;
    using AutorotateOverride = std::function<bool(const UINavigationController&)>;
    static void setSupportedInterfaceOrientationsOverride(OrientationsOverride override);
    static void setShouldAutorotateOverride(AutorotateOverride override);

    void loadView() override;
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

protected:
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearanceForwarding() const override;

private:
    enum class Kind { push, pop, replace };
    void changeStack(std::vector<std::shared_ptr<UIViewController>> stack, bool animated,
                     Kind kind);

    bool navigationBarHidden_ = false;
};

}  // namespace kestrova::platform
