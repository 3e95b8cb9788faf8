/*
 * Keeps a button's titles, colours and images in one map per property, keyed by control state, and
 * shows the values for the current state in a label and an image view. Setters change a map and
 * then call `refresh`, which also runs on state and tint changes. `refresh` resolves the values,
 * copies them into the subviews and asks for layout. `layoutSubviews` then works from what the
 * subviews hold, so a value reaches the screen only after passing through `refresh`.
 */
#include "kestrova/platform/uikit/UIButton.h"

#include <algorithm>

namespace kestrova::platform {

namespace {
// True when the two share at least one bit, so the selected flag is also found inside a combined
// state.
bool has(UIControl::State state, UIControl::State flag) {
    return (static_cast<std::uint32_t>(state) & static_cast<std::uint32_t>(flag)) != 0;
}
}  // namespace

UIButton::UIButton() : UIButton(ButtonType::custom, CGRect{}) {}

UIButton::UIButton(ButtonType type) : UIButton(type, CGRect{}) {}

UIButton::UIButton(const CGRect& frame) : UIButton(ButtonType::custom, frame) {}

UIButton::UIButton(ButtonType type, const CGRect& frame)
    : UIControl(frame),
      type_(type),
      titleLabel_(std::make_shared<UILabel>()),
      imageView_(std::make_shared<UIImageView>()) {
    titleLabel_->setFont(UIFont::systemFont(type == ButtonType::custom ? 18 : 15));
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

// Tries the exact state, then selected if that bit is set, then normal. With values for normal and
// selected only, a button that is both selected and highlighted gets the selected value, while one
// that is only highlighted gets the normal one.
template <class V>
std::optional<V> UIButton::lookup(const std::map<State, V>& values, State state) {
    auto it = values.find(state);
    if (it != values.end()) return it->second;
    if (has(state, State::selected)) {
        it = values.find(State::selected);
        if (it != values.end()) return it->second;
    }
    it = values.find(State::normal);
    if (it != values.end()) return it->second;
    return std::nullopt;
}

// An empty value removes the entry instead of storing it, so the state goes back to the fallbacks
// of `lookup`.
template <class V>
static void store(std::map<UIControl::State, V>& values, std::optional<V> value,
                  UIControl::State state) {
    if (value) {
        values[state] = std::move(*value);
    } else {
        values.erase(state);
    }
}

std::optional<std::string> UIButton::title(State state) const {
    return lookup(titles_, state);
}

void UIButton::setTitle(std::optional<std::string> title, State state) {
    store(titles_, std::move(title), state);
    refresh();
}

std::optional<UIColor> UIButton::titleColor(State state) const {
    return lookup(titleColors_, state);
}

void UIButton::setTitleColor(std::optional<UIColor> color, State state) {
    store(titleColors_, std::move(color), state);
    refresh();
}

std::shared_ptr<UIImage> UIButton::image(State state) const {
    return lookup(images_, state).value_or(nullptr);
}

void UIButton::setImage(std::shared_ptr<UIImage> image, State state) {
    // A null image becomes an empty optional and erases the entry. Stored as a null pointer, it
    // would be found by `lookup` and would block the fallback to the normal image.
    store(images_, image ? std::optional(std::move(image)) : std::nullopt, state);
    refresh();
}

std::shared_ptr<UIImage> UIButton::backgroundImage(State state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, State state) {
    store(backgroundImages_, image ? std::optional(std::move(image)) : std::nullopt, state);
    refresh();
}

std::optional<NSAttributedString> UIButton::attributedTitle(State state) const {
    return lookup(attributedTitles_, state);
}

void UIButton::setAttributedTitle(std::optional<NSAttributedString> title, State state) {
    store(attributedTitles_, std::move(title), state);
    refresh();
}

std::optional<std::string> UIButton::currentTitle() const {
    // An attributed title wins over a plain one even when it comes from a fallback: one set for
    // normal hides a plain title set for highlighted.
    if (auto attributed = currentAttributedTitle()) return attributed->string();
    return title(state());
}

UIColor UIButton::currentTitleColor() const {
    // A colour found in the map wins even when the button is disabled; the defaults below apply
    // only when no fallback gives one.
    if (auto color = titleColor(state())) return *color;
    if (type_ == ButtonType::custom) return UIColor::white();
    return isEnabled() ? tintColor() : UIColor::white(0.6, 1);
}

std::shared_ptr<UIImage> UIButton::currentImage() const {
    return image(state());
}

std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const {
    return backgroundImage(state());
}

std::optional<NSAttributedString> UIButton::currentAttributedTitle() const {
    return attributedTitle(state());
}

void UIButton::refresh() {
    if (!titleLabel_ || !imageView_) return;
    if (auto attributed = currentAttributedTitle()) {
        titleLabel_->setAttributedText(std::move(attributed));
    } else {
        // The colour is set only for plain titles; an attributed title is passed on without it.
        titleLabel_->setText(title(state()));
        titleLabel_->setTextColor(currentTitleColor());
    }
    const auto& text = titleLabel_->text();
    // This hidden flag also drives the sizes: `layoutSubviews` and `intrinsicContentSize` count a
    // hidden label as zero.
    titleLabel_->setHidden(!text || text->empty());
    imageView_->setImage(currentImage());
    imageView_->setHidden(!imageView_->image());
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

void UIButton::layoutSubviews() {
    const CGRect content = bounds().inset(contentInsets_);
    const auto image = imageView_->image();
    const CGSize imageSize = image ? image->size() : CGSize{};
    CGSize titleSize = titleLabel_->isHidden() ? CGSize{} : titleLabel_->intrinsicContentSize();
    // When space is short the title gives way and the image keeps its width: in a content width of
    // 60, an image of 20 leaves a title of 50 only 40. The inner maximum keeps the width from
    // going negative when the image alone is too wide.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::fill) {
        titleSize.width = std::max(0.0, content.width() - imageSize.width);
    }
    // Image and title are aligned as one block. With content 100 wide, an image of 20 and a title
    // of 50, the total is 70, so centring starts the image at 15 and the title at 35.
    const CGFloat total = imageSize.width + titleSize.width;
    CGFloat x = content.minX();
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::center:
            x += (content.width() - total) / 2;
            break;
        case ContentHorizontalAlignment::right:
        case ContentHorizontalAlignment::trailing:
            x = content.maxX() - total;
            break;
        // Other alignments, fill among them, start at the left edge of the content.
        default:
            break;
    }
    // Takes the height by reference because fill replaces it with the content's height, so it must
    // run before the frame is built. Image and title each pass their own height and are placed
    // independently.
    auto yFor = [&](CGFloat& height) {
        switch (contentVerticalAlignment()) {
            case ContentVerticalAlignment::top:
                return content.minY();
            case ContentVerticalAlignment::bottom:
                return content.maxY() - height;
            case ContentVerticalAlignment::fill:
                height = content.height();
                return content.minY();
            default:
                return content.minY() + (content.height() - height) / 2;
        }
    };
    CGFloat imageHeight = imageSize.height;
    CGFloat imageY = yFor(imageHeight);
    // The insets move the image without resizing it: left 10 and right 4 shift it 6 to the right.
    // The title's position is worked out from the unshifted `x`, so it does not follow.
    imageView_->setFrame(CGRect{x, imageY, imageSize.width, imageHeight}.offsetBy(
        imageInsets_.left - imageInsets_.right, imageInsets_.top - imageInsets_.bottom));
    CGFloat titleHeight = titleSize.height;
    CGFloat titleY = yFor(titleHeight);
    titleLabel_->setFrame(
        CGRect{x + imageSize.width, titleY, titleSize.width, titleHeight}.offsetBy(
            titleInsets_.left - titleInsets_.right, titleInsets_.top - titleInsets_.bottom));
}

// Widths add up, while the height is that of the taller part. An image of 20 × 20 and a title of
// 50 × 18 with content insets of 5 on each side give 80 × 30. Title and image insets are left out,
// since they only shift.
CGSize UIButton::intrinsicContentSize() const {
    const auto image = currentImage();
    const CGSize imageSize = image ? image->size() : CGSize{};
    const CGSize titleSize =
        titleLabel_->isHidden() ? CGSize{} : titleLabel_->intrinsicContentSize();
    return {
        imageSize.width + titleSize.width + contentInsets_.left + contentInsets_.right,
        std::max(imageSize.height, titleSize.height) + contentInsets_.top + contentInsets_.bottom};
}

CGSize UIButton::sizeThatFits(CGSize size) const {
    (void)size;
    // The offered size has no influence on the answer.
    return intrinsicContentSize();
}

std::string UIButton::inspectableDetails() const {
    std::string out;
    if (auto image = currentImage()) out += "image=\"" + image->name() + "\"";
    // Each flag puts a space before itself only if something is already there, so the result never
    // starts with one.
    if (!isEnabled()) out += std::string(out.empty() ? "" : " ") + "disabled";
    if (isSelected()) out += std::string(out.empty() ? "" : " ") + "selected";
    return out;
}

}  // namespace kestrova::platform
