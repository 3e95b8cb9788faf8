#pragma once
// Alerts and action sheets. Presented like any controller (over the presenter, which stays on
// screen and gets no appearance calls); its view covers the window, dims what is under it and
// takes every touch, with a panel holding the title, the message and one button per action
// (action sheets put the cancel action last). The buttons take the tint of the alert's view.
//
// Tapping an action (its button, or `tapAction`) closes the alert (an animated dismissal) and,
// once it is gone, runs the action's handler, so a handler may dismiss or present from the
// controller below. An alert holds at most one cancel action: a second one is refused.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova::platform {

class UIAlertAction : public std::enable_shared_from_this<UIAlertAction> {
public:
    // `default` is a C++ keyword; the platform's `.default` is `default_`.
    enum class Style { default_, cancel, destructive };
    using Handler = std::function<void(UIAlertAction&)>;

    UIAlertAction(std::optional<std::string> title, Style style, Handler handler = {})
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<UIAlertAction> make(std::optional<std::string> title, Style style,
                                               Handler handler = {}) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }

    const std::optional<std::string>& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    friend class UIAlertController;
    std::optional<std::string> title_;
    Style style_;
    Handler handler_;
    bool enabled_ = true;
};

class UIAlertController : public UIViewController {
public:
    enum class Style { actionSheet, alert };

    UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                      Style preferredStyle);

    // The title is the controller's `title()`.
    void setTitle(std::optional<std::string> title) override;
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    Style preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<UIAlertAction>& action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    std::shared_ptr<UIAlertAction> preferredAction() const { return preferredAction_; }
    void setPreferredAction(std::shared_ptr<UIAlertAction> action) {
        preferredAction_ = std::move(action);
    }

    // As if the person tapped the action's button. Disabled actions, and actions of another
    // alert, do nothing; an alert closes once (later taps are ignored).
    void tapAction(const std::shared_ptr<UIAlertAction>& action);
    // The first action titled `title`; false when there is none.
    bool tapAction(const std::string& title);
    // The button that shows `action`, once the view is loaded.
    std::shared_ptr<UIButton> buttonFor(const std::shared_ptr<UIAlertAction>& action);
    const std::shared_ptr<UILabel>& titleLabel() {
        loadViewIfNeeded();
        return titleLabel_;
    }
    const std::shared_ptr<UILabel>& messageLabel() {
        loadViewIfNeeded();
        return messageLabel_;
    }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void rebuildButtons();
    void buttonTapped(UIButton* button);

    std::optional<std::string> message_;
    Style style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::shared_ptr<UIAlertAction> preferredAction_;
    std::shared_ptr<UIView> panel_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> messageLabel_;
    std::vector<std::pair<std::shared_ptr<UIAlertAction>, std::shared_ptr<UIButton>>> buttons_;
    bool closing_ = false;
};

}  // namespace kestrova::platform
