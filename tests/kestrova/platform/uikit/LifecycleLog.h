/*
 * Records the order in which controllers get their life-cycle calls, as strings of the form
 * "A.viewDidLoad". Controllers given the same log write into one list, so a test can compare the
 * order between a parent and its children or between two screens. The appearance calls also carry
 * the transition flags that were set at that moment.
 */
#pragma once
// A controller that writes every life-cycle call into a shared log, for order tests.

#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace uikit_test {

using Log = std::shared_ptr<std::vector<std::string>>;

inline Log makeLog() {
    return std::make_shared<std::vector<std::string>>();
}

class LoggingController : public kestrova::platform::UIViewController {
public:
    LoggingController(std::string name, Log log) : name_(std::move(name)), log_(std::move(log)) {}

    // Logged before the base makes the view, so the entry stands ahead of anything that loading
    // the view sets off.
    void loadView() override {
        add("loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    // Only an appearance without animation is marked; the animated case adds nothing to the entry.
    // The disappearance calls do not record it at all.
    void viewWillAppear(bool animated) override {
        add(std::string("viewWillAppear") + (animated ? "" : "(no animation)") + flags());
    }
    void viewDidAppear(bool) override { add("viewDidAppear" + flags()); }
    void viewWillDisappear(bool) override { add("viewWillDisappear" + flags()); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }
    void willMove(kestrova::platform::UIViewController* parent) override {
        add(parent ? "willMove(parent)" : "willMove(none)");
    }
    void didMove(kestrova::platform::UIViewController* parent) override {
        add(parent ? "didMove(parent)" : "didMove(none)");
    }

    const std::string& name() const { return name_; }

private:
    // The flags the platform sets during the transition, so tests see them at the right moment.
    std::string flags() const {
        // Each flag brings a leading space, and the first one is cut off again: " presented
        // moving-to" becomes " [presented moving-to]". With no flag set the result is empty, so
        // the entry is the bare call name.
        std::string f;
        if (isBeingPresented()) f += " presented";
        if (isBeingDismissed()) f += " dismissed";
        if (isMovingToParent()) f += " moving-to";
        if (isMovingFromParent()) f += " moving-from";
        return f.empty() ? f : " [" + f.substr(1) + "]";
    }
    void add(const std::string& what) { log_->push_back(name_ + "." + what); }

    std::string name_;
    Log log_;
};

inline std::shared_ptr<LoggingController> controller(const std::string& name, const Log& log) {
    return std::make_shared<LoggingController>(name, log);
}

}  // namespace uikit_test
