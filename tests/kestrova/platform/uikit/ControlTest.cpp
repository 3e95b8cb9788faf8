/*
 * Checks how controls send their actions, how a button picks and places its contents, and when an
 * activity indicator shows. The action tests use two kinds of target that write to a shared log,
 * so the log's order is the order in which the control called them. The button tests set values
 * per state, then change the state and read back the current ones, or lay the button out and
 * compare frames worked out by hand. Frames are read only after a layout pass or sizeToFit.
 */
#include <gtest/gtest.h>

#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "support/UIDriver.h"

using namespace kestrova::platform;

namespace {

class ControlTest : public test_support::UIKitTest {};

// A target that builds its button in its constructor and targets itself there, as screens do.
class Screen : public UIView {
public:
    // No shared pointer owns the object while its constructor runs, so weak_from_this would be
    // empty here. The control needs another way to learn that a target registered by plain pointer
    // has gone.
    explicit Screen(std::vector<std::string>* log) : log_(log) {
        button = std::make_shared<UIButton>(CGRect{0, 0, 50, 20});
        button->addTarget(this, &Screen::tapped, UIControl::Event::touchUpInside);
        button->addTarget(this, &Screen::tapped,
                          UIControl::Event::touchUpInside);  // the same triple again
        button->addTarget(this, &Screen::tappedWithSender, UIControl::Event::touchUpInside);
        addSubview(button);
    }
    void tapped() { log_->push_back("tapped"); }
    void tappedWithSender(UIButton* sender) {
        // The sender must be the very button that was triggered, so the addresses are compared.
        log_->push_back(sender == button.get() ? "sender" : "wrong sender");
    }
    void changed() { log_->push_back("changed"); }
    std::shared_ptr<UIButton> button;

private:
    // Borrowed from the test, which declares the log before the screen so that it lives longer.
    std::vector<std::string>* log_;
};

// A target with no base class from the library. It is registered through a shared pointer, which
// gives the control something to watch for its end.
struct PlainTarget {
    std::vector<std::string>* log;
    void fire() { log->push_back("plain"); }
};

}  // namespace

TEST_F(ControlTest, TargetActionPairsAreDeduplicatedAndFireInTheOrderAdded) {
    std::vector<std::string> log;
    auto screen = std::make_shared<Screen>(&log);
    auto plain = std::make_shared<PlainTarget>(PlainTarget{&log});
    // One call registers the action for both events, so it turns up in the log of each.
    screen->button->addTarget(plain, &PlainTarget::fire,
                              UIControl::Event::touchUpInside | UIControl::Event::valueChanged);
    screen->button->addTarget(screen.get(), &Screen::changed, UIControl::Event::valueChanged);
    // The three are tapped, tappedWithSender and fire. Had the repeated triple been kept, there
    // would be four.
    EXPECT_EQ(screen->button->actionCount(UIControl::Event::touchUpInside), 3u);
    EXPECT_TRUE(screen->button->hasTarget(screen.get(), UIControl::Event::valueChanged));

    screen->button->sendActions(UIControl::Event::touchUpInside);
    EXPECT_EQ(log, (std::vector<std::string>{"tapped", "sender", "plain"}));
    log.clear();
    screen->button->sendActions(UIControl::Event::valueChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "changed"}));

    // Removing one action of a target keeps its others.
    log.clear();
    // Removal matches the target together with the method, which is why tappedWithSender on the
    // same screen still fires.
    screen->button->removeTarget(screen.get(), &Screen::tapped, UIControl::Event::touchUpInside);
    screen->button->sendActions(UIControl::Event::touchUpInside);
    EXPECT_EQ(log, (std::vector<std::string>{"sender", "plain"}));

    // Targets are not owned: a target that is gone is skipped.
    log.clear();
    // This drops the only owning pointer; if the control held one as well, "plain" would still
    // appear in the log.
    plain.reset();
    screen->button->sendActions(UIControl::Event::touchUpInside | UIControl::Event::valueChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"sender", "changed"}));

    // The extra pointer keeps the button alive when the screen that made it is destroyed, so
    // actions can still be sent to targets that no longer exist.
    auto button = screen->button;
    screen.reset();
    log.clear();
    button->sendActions(UIControl::Event::allEvents);
    EXPECT_TRUE(log.empty()) << "a destroyed plain-pointer target is skipped";
}

TEST_F(ControlTest, ButtonValuesFollowTheStateWithNormalAsFallback) {
    auto button = std::make_shared<UIButton>(UIButton::ButtonType::system);
    button->setTitle("Pay 100", UIControl::State::normal);
    button->setTitle("Paying", UIControl::State::disabled);
    button->setTitleColor(UIColor::white(), UIControl::State::selected);
    auto close = UIImage::blank({25, 25}, "close");
    button->setImage(close, UIControl::State::normal);

    EXPECT_EQ(button->currentTitle(), "Pay 100");
    EXPECT_EQ(button->titleLabel()->text(), "Pay 100");
    EXPECT_EQ(button->currentTitleColor(), UIColor::systemBlue())
        << "a system button's title takes the tint";
    // The label takes the new tint at once, with no layout pass in between.
    button->setTintColor(UIColor::orange());
    EXPECT_EQ(button->titleLabel()->textColor(), UIColor::orange());
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Paying");
    EXPECT_EQ(button->currentImage(), close) << "no disabled image: the normal one";
    button->setEnabled(true);
    // Each value falls back separately: there is no selected title, so the normal one is used,
    // while the colour does have a selected value.
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Pay 100");
    EXPECT_EQ(button->currentTitleColor(), UIColor::white());
    // The button is still selected. With the normal title gone there is nothing left to fall back
    // to, and the label hides.
    button->setTitle(std::nullopt, UIControl::State::normal);
    EXPECT_FALSE(button->currentTitle().has_value());
    EXPECT_TRUE(button->titleLabel()->isHidden());

    auto custom = std::make_shared<UIButton>();
    EXPECT_EQ(custom->currentTitleColor(), UIColor::white());
    EXPECT_EQ(custom->image(UIControl::State::normal), nullptr);
}

TEST_F(ControlTest, ButtonLaysOutImageAndTitleByAlignmentAndSizesToFit) {
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 200, 40});
    button->titleLabel()->setFont(UIFont::systemFont(10));  // 5 points a character, 12 high
    button->setTitle("abcd", UIControl::State::normal);
    button->setImage(UIImage::blank({20, 20}), UIControl::State::normal);
    button->layoutIfNeeded();
    // Image and title form a group 20 + 20 wide, centred in 200: (200 - 40) / 2 = 80. Each is
    // centred by its own height, the image at (40 - 20) / 2 = 10 and the title at (40 - 12) / 2 =
    // 14.
    EXPECT_EQ(button->imageView()->frame(), (CGRect{80, 10, 20, 20}));
    EXPECT_EQ(button->titleLabel()->frame(), (CGRect{100, 14, 20, 12}));

    button->setContentHorizontalAlignment(UIControl::ContentHorizontalAlignment::left);
    // The insets run top, left, bottom, right, so the 8 moves the left-aligned group to x 8 and
    // the title to 8 + 20 = 28.
    button->setContentEdgeInsets({0, 8, 0, 0});
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().origin.x, 8);
    EXPECT_EQ(button->titleLabel()->frame().origin.x, 28);

    button->sizeToFit();
    // The width is the left inset plus image and title, 8 + 20 + 20, and the height is that of the
    // taller of the two.
    EXPECT_EQ(button->frame(), (CGRect{0, 0, 48, 20}));
}

TEST_F(ControlTest, ActivityIndicatorHidesWhileStopped) {
    UIActivityIndicatorView spinner(UIActivityIndicatorView::Style::whiteLarge);
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_EQ(spinner.bounds().size, (CGSize{37, 37}));
    EXPECT_EQ(spinner.color(), UIColor::white());
    spinner.setColor(UIColor::red());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    // Turning the setting off shows a spinner that is already stopped, without waiting for the
    // next start or stop.
    spinner.setHidesWhenStopped(false);
    EXPECT_FALSE(spinner.isHidden());
    spinner.startAnimating();
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_EQ(spinner.color(), UIColor::red());
}
