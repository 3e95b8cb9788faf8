// The stack view places its arranged views at each layout pass.

#include <gtest/gtest.h>

#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/platform/uikit/UISwitch.h"

using namespace kestrova::platform;

namespace {

std::shared_ptr<UIView> box(CGFloat w, CGFloat h) {
    return std::make_shared<UIView>(CGRect{0, 0, w, h});
}

TEST(StackViewTest, FillEquallySharesTheLengthLessTheSpacing) {
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 310, 40});
    stack->setDistribution(UIStackView::Distribution::fillEqually);
    stack->setSpacing(5);
    auto a = box(10, 10), b = box(10, 10), c = box(10, 10);
    for (auto& v : {a, b, c}) stack->addArrangedSubview(v);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (CGRect{0, 0, 100, 40}));
    EXPECT_EQ(b->frame(), (CGRect{105, 0, 100, 40}));
    EXPECT_EQ(c->frame(), (CGRect{210, 0, 100, 40}));

    // A hidden view takes no space.
    b->setHidden(true);
    stack->setNeedsLayout();
    stack->layoutIfNeeded();
    EXPECT_EQ(c->frame(), (CGRect{157.5, 0, 152.5, 40}));
}

TEST(StackViewTest, FillGivesTheDifferenceToTheViewThatHugsItsContentLeast) {
    // A name and a logout button: the label keeps its text's width, the button takes the rest.
    auto stack = std::make_shared<UIStackView>(CGRect{10, 0, 355, 20});
    stack->setSpacing(5);
    stack->setAlignment(UIStackView::Alignment::center);
    auto name = std::make_shared<UILabel>();
    name->setFont(UIFont::systemFont(14));
    name->setText("Karim");  // 5 × 7 points wide, 17 high
    auto logout = std::make_shared<UIButton>(UIButton::ButtonType::system);
    logout->setFrame({0, 0, 100, 20});
    stack->addArrangedSubview(name);
    stack->addArrangedSubview(logout);
    stack->layoutIfNeeded();
    EXPECT_EQ(name->frame().size.width, 35);
    EXPECT_EQ(name->frame().origin.y, (20 - name->frame().height()) / 2);
    EXPECT_EQ(logout->frame().minX(), 40);
    EXPECT_EQ(logout->frame().maxX(), 355);
}

TEST(StackViewTest, VerticalStacksAndCrossAxisAlignment) {
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 100, 100});
    stack->setAxis(UIStackView::Axis::vertical);
    stack->setDistribution(UIStackView::Distribution::fillEqually);
    stack->setAlignment(UIStackView::Alignment::trailing);
    auto a = box(30, 10), b = box(60, 10);
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (CGRect{70, 0, 30, 50}));
    EXPECT_EQ(b->frame(), (CGRect{40, 50, 60, 50}));
}

TEST(StackViewTest, InsertingAnArrangedViewMovesIt) {
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 100, 20});
    auto a = box(1, 1), b = box(1, 1), c = box(1, 1);
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    stack->insertArrangedSubview(c, 0);
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<UIView>>{c, a, b}));
    stack->insertArrangedSubview(b, 0);  // already arranged: moves, not doubled
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<UIView>>{b, c, a}));
    stack->insertArrangedSubview(c, 3);
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<UIView>>{b, a, c}));
    EXPECT_EQ(stack->subviews().size(), 3u);

    // Taken out of the stack, a view is no longer arranged; un-arranged, it stays a subview.
    a->removeFromSuperview();
    stack->removeArrangedSubview(b);
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<UIView>>{c}));
    EXPECT_EQ(stack->subviews().size(), 2u);
}

TEST(StackViewTest, ASwitchKeepsItsFixedSizeAndTheOthersTakeTheDifference) {
    // A "save card" row: a label and a switch. The switch is never stretched, so it stands at the
    // trailing edge, and the frame the layout reads is the switch's real one.
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 300, 40});
    stack->setSpacing(10);
    auto label = std::make_shared<UILabel>();
    label->setText("Save card");
    auto toggle = std::make_shared<UISwitch>(CGRect{0, 0, 200, 200});
    EXPECT_EQ(toggle->frame().size, (CGSize{UISwitch::width, UISwitch::height}));
    stack->addArrangedSubview(label);
    stack->addArrangedSubview(toggle);
    stack->layoutIfNeeded();
    EXPECT_EQ(toggle->frame(),
              (CGRect{300 - UISwitch::width, 0, UISwitch::width, UISwitch::height}));
    EXPECT_EQ(label->frame(), (CGRect{0, 0, 300 - UISwitch::width - 10, 40}));
}

}  // namespace
