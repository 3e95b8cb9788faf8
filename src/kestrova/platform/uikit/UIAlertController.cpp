/*
 * Builds and runs an alert or action sheet. Actions collect in `actions_`; `loadView` makes the
 * panel and labels, and `rebuildButtons` turns the actions into `buttons_`, which
 * `viewDidLayoutSubviews` places below the texts before it sizes the panel. An action added after
 * loading rebuilds the buttons, while a changed text only asks for a new layout. Taps from a
 * button and from code meet in `tapAction`, which dismisses first and runs the handler afterwards.
 */
#include "kestrova/platform/uikit/UIAlertController.h"

#include <algorithm>
#include <cstdio>

#include "kestrova/platform/uikit/UIApplication.h"

namespace kestrova::platform {

namespace {
constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kMargin = 16;
}  // namespace

UIAlertController::UIAlertController(std::optional<std::string> title,
                                     std::optional<std::string> message, Style preferredStyle)
    : message_(std::move(message)), style_(preferredStyle) {
    UIViewController::setTitle(std::move(title));
    // Alerts are shown over their presenter, which stays on screen.
    setModalPresentationStyle(UIModalPresentationStyle::custom);
}

void UIAlertController::setTitle(std::optional<std::string> title) {
    UIViewController::setTitle(std::move(title));
    // The labels exist only once `loadView` has run; before that the stored title is enough,
    // because `loadView` copies it into the label.
    if (titleLabel_) {
        titleLabel_->setText(this->title());
        viewIfLoaded()->setNeedsLayout();
    }
}

void UIAlertController::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    if (messageLabel_) {
        messageLabel_->setText(message_);
        viewIfLoaded()->setNeedsLayout();
    }
}

void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action) return;
    // Compared by pointer, so adding the same object twice has no effect, while two separate
    // actions may share a title.
    if (std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
    if (action->style() == UIAlertAction::Style::cancel &&
        std::any_of(actions_.begin(), actions_.end(),
                    [](const auto& a) { return a->style() == UIAlertAction::Style::cancel; })) {
        std::fprintf(stderr,
                     "UIKit: an alert can hold only one cancel action; the second was refused\n");
        return;
    }
    actions_.push_back(action);
    if (isViewLoaded()) rebuildButtons();
}

void UIAlertController::loadView() {
    const CGRect screen = UIScreen::main().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::black().withAlphaComponent(0.4));
    panel_ = std::make_shared<UIView>();
    panel_->setBackgroundColor(UIColor::white());
    panel_->layer()->cornerRadius = 13;
    panel_->setClipsToBounds(true);
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::boldSystemFont(17));
    titleLabel_->setTextAlignment(NSTextAlignment::center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(title());
    messageLabel_ = std::make_shared<UILabel>();
    messageLabel_->setFont(UIFont::systemFont(13));
    messageLabel_->setTextAlignment(NSTextAlignment::center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_);
    panel_->addSubview(titleLabel_);
    panel_->addSubview(messageLabel_);
    root->addSubview(panel_);
    // The view must be set before `rebuildButtons`, which calls `setNeedsLayout` on the loaded
    // view and adds its buttons to `panel_`.
    setView(root);
    rebuildButtons();
}

void UIAlertController::rebuildButtons() {
    // Take the old buttons off the panel before the list is cleared; otherwise they would stay on
    // screen with no entry in `buttons_` to lay them out or map their taps.
    for (auto& [action, button] : buttons_) button->removeFromSuperview();
    buttons_.clear();
    // The platform's order: action sheets put the cancel action last; an alert with two actions
    // shows them side by side with the cancel action on the left, otherwise stacked with it last.
    std::vector<std::shared_ptr<UIAlertAction>> ordered = actions_;
    auto isCancel = [](const auto& a) { return a->style() == UIAlertAction::Style::cancel; };
    // The partition is stable, so the other actions keep the order they were added in. An alert
    // with OK, Cancel becomes Cancel, OK; one with A, Cancel, B becomes A, B, Cancel.
    if (style_ == Style::alert && actions_.size() == 2) {
        std::stable_partition(ordered.begin(), ordered.end(), isCancel);
    } else {
        std::stable_partition(ordered.begin(), ordered.end(),
                              [&](const auto& a) { return !isCancel(a); });
    }
    for (const auto& action : ordered) {
        auto button = std::make_shared<UIButton>(UIButton::ButtonType::system);
        button->setTitle(action->title(), UIControl::State::normal);
        const bool bold =
            action->style() == UIAlertAction::Style::cancel || action == preferredAction_;
        button->titleLabel()->setFont(bold ? UIFont::boldSystemFont(17) : UIFont::systemFont(17));
        if (action->style() == UIAlertAction::Style::destructive) {
            button->setTitleColor(UIColor::red(), UIControl::State::normal);
        }
        button->setEnabled(action->isEnabled());
        button->addTarget(this, &UIAlertController::buttonTapped, UIControl::Event::touchUpInside);
        panel_->addSubview(button);
        buttons_.push_back({action, button});
    }
    viewIfLoaded()->setNeedsLayout();
}

void UIAlertController::viewDidLayoutSubviews() {
    if (!panel_) return;
    const CGRect bounds = view()->bounds();
    // An action sheet leaves 8 points free on each side, so a 375-point-wide view gives a
    // 359-point panel. An alert is 270 wide whatever the screen, which leaves 238 for its text.
    const CGFloat width = style_ == Style::alert ? kAlertWidth : bounds.size.width - 2 * 8;
    const CGFloat textWidth = width - 2 * kMargin;
    CGFloat y = 20;
    const CGSize titleSize = titleLabel_->sizeThatFits({textWidth, 0});
    titleLabel_->setFrame({kMargin, y, textWidth, titleSize.height});
    // `y` runs down the panel as it fills. The 4-point gap is added only below a title that has
    // height, so without one the message starts at 20.
    y += titleSize.height + (titleSize.height > 0 ? 4 : 0);
    const CGSize messageSize = messageLabel_->sizeThatFits({textWidth, 0});
    messageLabel_->setFrame({kMargin, y, textWidth, messageSize.height});
    y += messageSize.height + 20;
    // `UIAlertAction::setEnabled` only stores its flag and does not tell the alert, so the buttons
    // pick up the current value at each layout.
    for (auto& [action, button] : buttons_) button->setEnabled(action->isEnabled());
    // Two buttons share one row, 135 points each, and add 44 to the height once; stacked buttons
    // add 44 each.
    if (style_ == Style::alert && buttons_.size() == 2) {
        buttons_[0].second->setFrame({0, y, width / 2, kButtonHeight});
        buttons_[1].second->setFrame({width / 2, y, width / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        for (auto& [action, button] : buttons_) {
            button->setFrame({0, y, width, kButtonHeight});
            y += kButtonHeight;
        }
    }
    const CGFloat x = (bounds.size.width - width) / 2;
    // `y` is now the full panel height. With 125 points of content in a view 667 high, an alert
    // starts at 271, which centres it; a sheet with no bottom inset starts at 534 and ends 8
    // points above the edge.
    const CGFloat panelY = style_ == Style::alert
                               ? (bounds.size.height - y) / 2
                               : bounds.size.height - y - 8 - view()->safeAreaInsets().bottom;
    panel_->setFrame({x, panelY, width, y});
}

std::shared_ptr<UIButton> UIAlertController::buttonFor(
    const std::shared_ptr<UIAlertAction>& action) {
    // Buttons are made while the view loads, so load it before searching. An action that is not in
    // this alert gives null.
    loadViewIfNeeded();
    for (auto& [a, button] : buttons_) {
        if (a == action) return button;
    }
    return nullptr;
}

void UIAlertController::buttonTapped(UIButton* button) {
    for (auto& [action, b] : buttons_) {
        if (b.get() == button) {
            tapAction(action);
            return;
        }
    }
}

void UIAlertController::tapAction(const std::shared_ptr<UIAlertAction>& action) {
    // The enabled flag is read from the action itself, so an action disabled since the last layout
    // is refused even if its button has not been updated yet.
    if (closing_ || !action || !action->isEnabled()) return;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    // Set before the dismissal starts, so a second tap during the animation is ignored. It is not
    // cleared again, so one alert runs at most one handler.
    closing_ = true;
    auto self = sharedController();
    // The alert goes first; the handler runs once it is gone.
    dismiss(true, [self, action] {
        if (action->handler_) action->handler_(*action);
    });
}

bool UIAlertController::tapAction(const std::string& title) {
    for (const auto& action : actions_) {
        // True means that a title matched, not that the tap took effect: a disabled action, or an
        // alert already closing, still returns true.
        if (action->title() == title) {
            tapAction(action);
            return true;
        }
    }
    return false;
}

}  // namespace kestrova::platform
