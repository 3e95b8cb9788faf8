/*
 * Keeps a row of segments and a parallel row of labels, where the label at an index shows the
 * segment at that index. Changes to titles, widths, attributes or the number of segments end in
 * syncSegmentLabels, which evens out the label count, refreshes text and fonts, and then places
 * the labels. segmentFrame is the one source of geometry: label placement and hit testing both use
 * it, so a tap lands on the segment whose label is seen there. A finished touch goes through
 * segmentIndex to a selection and a valueChanged event.
 */
#include "kestrova/platform/uikit/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova::platform {

namespace {
constexpr CGFloat segmentPadding = 12;  // on each side of the widest title
constexpr CGFloat controlHeight = 32;
}  // namespace

UISegmentedControl::UISegmentedControl() = default;

UISegmentedControl::UISegmentedControl(const CGRect& frame) : UIControl(frame) {}

UISegmentedControl::UISegmentedControl(const std::vector<std::string>& items) {
    for (const auto& item : items) segments_.push_back(Segment{item, true, 0});
    const CGSize size = sizeThatFits({});
    // No labels exist yet, so this only sets the size; syncSegmentLabels then creates the labels
    // and places them in it.
    setFrame({0, 0, size.width, size.height});
    syncSegmentLabels();
}

std::optional<std::string> UISegmentedControl::titleForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return std::nullopt;
    return segments_[static_cast<std::size_t>(index)].title;
}

void UISegmentedControl::setTitle(std::optional<std::string> title, int forSegmentAt) {
    if (forSegmentAt < 0 || forSegmentAt >= numberOfSegments()) return;
    segments_[static_cast<std::size_t>(forSegmentAt)].title = std::move(title);
    setNeedsLayout();
    syncSegmentLabels();
}

void UISegmentedControl::insertSegment(const std::string& title, int at, bool animated) {
    (void)animated;
    // Positions outside the row are pulled to its ends: 99 in a row of three appends at 3, and a
    // negative one inserts at the front.
    const int index = std::clamp(at, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{title, true, 0});
    // Keeps the same segment selected when it shifts right: with 1 selected, inserting at 1 makes
    // it 2. As index is at least 0, noSegment (-1) never passes this test.
    if (selected_ >= index) ++selected_;
    setNeedsLayout();
    syncSegmentLabels();
}

void UISegmentedControl::removeSegment(int at, bool animated) {
    (void)animated;
    if (at < 0 || at >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + at);
    // Removing the selected segment leaves none selected. Removing an earlier one shifts the
    // selection with its segment: with 2 selected, removing 0 makes it 1.
    if (selected_ == at)
        selected_ = noSegment;
    else if (selected_ > at)
        --selected_;
    setNeedsLayout();
    syncSegmentLabels();
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = noSegment;
    setNeedsLayout();
    syncSegmentLabels();
}

void UISegmentedControl::setEnabled(bool enabled, int forSegmentAt) {
    if (forSegmentAt < 0 || forSegmentAt >= numberOfSegments()) return;
    segments_[static_cast<std::size_t>(forSegmentAt)].enabled = enabled;
}

bool UISegmentedControl::isEnabledForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return false;
    return segments_[static_cast<std::size_t>(index)].enabled;
}

void UISegmentedControl::setWidth(CGFloat width, int forSegmentAt) {
    if (forSegmentAt < 0 || forSegmentAt >= numberOfSegments()) return;
    // A negative width becomes 0, which puts the segment back among those sharing the remaining
    // space.
    segments_[static_cast<std::size_t>(forSegmentAt)].width = std::max<CGFloat>(0, width);
    setNeedsLayout();
    syncSegmentLabels();
}

CGFloat UISegmentedControl::widthForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return 0;
    return segments_[static_cast<std::size_t>(index)].width;
}

void UISegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = (index >= 0 && index < numberOfSegments()) ? index : noSegment;
    // The selected state's attributes may carry another font, so the labels are refreshed as well.
    syncSegmentLabels();
}

void UISegmentedControl::setTitleTextAttributes(std::optional<NSAttributes> attributes,
                                                State state) {
    // No attributes removes the state's entry, so titleTextAttributes reports none for it rather
    // than an empty set.
    if (attributes)
        attributes_[state] = std::move(*attributes);
    else
        attributes_.erase(state);
    setNeedsLayout();
    syncSegmentLabels();
}

std::optional<NSAttributes> UISegmentedControl::titleTextAttributes(State state) const {
    auto it = attributes_.find(state);
    if (it == attributes_.end()) return std::nullopt;
    return it->second;
}

NSAttributes UISegmentedControl::effectiveTitleAttributes(int index) const {
    NSAttributes out;
    if (auto normal = titleTextAttributes(State::normal)) out = *normal;
    // Selected attributes are laid over the normal ones key by key: a normal font with a selected
    // colour yields both. The noSegment test matters when nothing is selected, as an index of -1
    // would otherwise count as the selected segment.
    if (index == selected_ && index != noSegment) {
        if (auto sel = titleTextAttributes(State::selected))
            for (const auto& [k, v] : *sel) out[k] = v;
    }
    return out;
}

UIFont UISegmentedControl::titleFont(int index) const {
    const auto attrs = effectiveTitleAttributes(index);
    auto it = attrs.find(NSAttributedStringKey::font);
    // A value stored under the font key that does not hold a UIFont is passed over in favour of
    // the system font.
    if (it != attrs.end())
        if (auto* font = std::get_if<UIFont>(&it->second)) return *font;
    return UIFont::systemFont(13);
}

UIColor UISegmentedControl::displayedSelectedSegmentColor() const {
    if (UIDevice::current().systemMajorVersion() >= 13)
        return selectedTint_.value_or(UIColor::white());
    return tintColor();
}

CGRect UISegmentedControl::segmentFrame(int index) const {
    if (index < 0 || index >= numberOfSegments()) return CGRect::zero();
    const CGRect b = bounds();
    CGFloat fixed = 0;
    int flexible = 0;
    for (const auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    // Segments without a width split what the fixed ones leave. In bounds 320 wide with widths 0,
    // 100 and 0, the share is (320 - 100) / 2 = 110, so the last segment starts at 210. Fixed
    // widths beyond the bounds bring the share down to 0 and the row runs past the edge; with
    // fixed widths only, spare space at the end belongs to no segment.
    const CGFloat share = flexible > 0 ? std::max<CGFloat>(0, b.width() - fixed) / flexible : 0;
    CGFloat x = b.minX();
    for (int i = 0; i < numberOfSegments(); ++i) {
        const auto& s = segments_[static_cast<std::size_t>(i)];
        const CGFloat w = s.width > 0 ? s.width : share;
        if (i == index) return {x, b.minY(), w, b.height()};
        x += w;
    }
    return CGRect::zero();
}

int UISegmentedControl::segmentIndex(CGPoint point) const {
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (segmentFrame(i).contains(point)) return i;
    }
    return noSegment;
}

void UISegmentedControl::setFrame(const CGRect& frame) {
    UIControl::setFrame(frame);
    // Segment frames derive from the bounds, so the labels move at once instead of waiting for a
    // layout pass.
    placeSegmentLabels();
}

void UISegmentedControl::setBounds(const CGRect& bounds) {
    UIControl::setBounds(bounds);
    placeSegmentLabels();
}

void UISegmentedControl::layoutSubviews() {
    UIControl::layoutSubviews();
    placeSegmentLabels();
}

void UISegmentedControl::syncSegmentLabels() {
    // Labels belong to positions, not to particular segments. Surplus ones are dropped from the
    // end whichever segment was removed, and the loop below then rewrites the text and font of
    // each remaining label.
    while (segmentLabels_.size() > segments_.size()) {
        segmentLabels_.back()->removeFromSuperview();
        segmentLabels_.pop_back();
    }
    while (segmentLabels_.size() < segments_.size()) {
        auto label = std::make_shared<UILabel>();
        label->setTextAlignment(NSTextAlignment::center);
        addSubview(label);
        segmentLabels_.push_back(label);
    }
    for (int i = 0; i < numberOfSegments(); ++i) {
        const auto& label = segmentLabels_[static_cast<std::size_t>(i)];
        label->setText(segments_[static_cast<std::size_t>(i)].title);
        label->setFont(titleFont(i));
    }
    placeSegmentLabels();
}

void UISegmentedControl::placeSegmentLabels() {
    // A label without a matching segment would get a zero rectangle, since segmentFrame accepts
    // any index.
    for (std::size_t i = 0; i < segmentLabels_.size(); ++i)
        segmentLabels_[i]->setFrame(segmentFrame(static_cast<int>(i)));
}

CGSize UISegmentedControl::sizeThatFits(CGSize size) const {
    (void)size;
    CGFloat widest = 0, fixed = 0;
    int flexible = 0;
    for (int i = 0; i < numberOfSegments(); ++i) {
        const auto& s = segments_[static_cast<std::size_t>(i)];
        if (s.width > 0) {
            fixed += s.width;
            continue;
        }
        ++flexible;
        const CGSize t = TextMetrics::size(s.title.value_or(""), titleFont(i));
        // Segments without a width end up equally wide, so each is counted at the widest title's
        // size. Titles 30 and 50 wide give 50 + 24 = 74 each; with a fixed segment of 60 the total
        // is 60 + 2 * 74 = 208.
        widest = std::max(widest, t.width + 2 * segmentPadding);
    }
    return {std::ceil(fixed + widest * flexible), controlHeight};
}

CGSize UISegmentedControl::intrinsicContentSize() const {
    return sizeThatFits({});
}

void UISegmentedControl::touchesEnded(const UITouch& touch) {
    if (!isEnabled()) return;
    // An action handler may drop the last outside reference to the control; this one holds it
    // until the method returns.
    auto keep = weak_from_this().lock();
    UIControl::touchesEnded(touch);
    const int index = segmentIndex(touch.location(this));
    if (index == noSegment || !isEnabledForSegment(index)) return;
    // A momentary control reports each tap on an enabled segment and leaves selected_ alone, so
    // repeated taps on one segment all send the event.
    if (momentary_) {
        sendActions(Event::valueChanged);
        return;
    }
    if (index == selected_) return;
    // Stored before the event goes out, so handlers that read selectedSegmentIndex get the new
    // value.
    selected_ = index;
    sendActions(Event::valueChanged);
}

std::optional<std::string> UISegmentedControl::inspectableText() const {
    std::string out;
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (i) out += " | ";
        // A segment without a title still keeps its place between separators. With no segments the
        // result is an empty string, not nullopt.
        out += segments_[static_cast<std::size_t>(i)].title.value_or("");
    }
    return out;
}

std::string UISegmentedControl::inspectableDetails() const {
    return "selected=" + std::to_string(selected_);
}

}  // namespace kestrova::platform
