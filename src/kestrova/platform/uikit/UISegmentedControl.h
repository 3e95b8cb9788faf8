#pragma once
// The segmented control: a row of titled segments, one of them selected (or none, -1). Setting
// `selectedSegmentIndex` in code sends no event; a person's tap on another segment selects it and
// sends valueChanged, a tap on the selected segment sends nothing.
//
// Segments share the width equally unless a segment has a width of its own. Titles are drawn with
// the title text attributes of the state (normal, or selected for the selected segment; the
// selected state falls back to the normal one), in the 13-point system font unless a font
// attribute says otherwise. The selected segment's colour follows the system version, as on the
// platform: `selectedSegmentTintColor` from version 13 on, the tint colour before.
//
// Each segment's title is a label of its own over the segment, as the platform's segments are
// views: a person (and the driver's finder) reads "CARDS" on its segment, not on the control.
// The labels take no touches, so a tap on one is the control's, at that segment.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIControl.h"

namespace kestrova::platform {

class UILabel;

class UISegmentedControl : public UIControl {
public:
    static constexpr int noSegment = -1;  // `UISegmentedControl.noSegment`

    UISegmentedControl();
    // `init(items:)`: one segment per title, none selected; sized to fit.
    explicit UISegmentedControl(const std::vector<std::string>& items);
    explicit UISegmentedControl(const CGRect& frame);

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    std::optional<std::string> titleForSegment(int index) const;
    void setTitle(std::optional<std::string> title, int forSegmentAt);
    void insertSegment(const std::string& title, int at, bool animated);
    void removeSegment(int at, bool animated);
    void removeAllSegments();
    using UIControl::setEnabled;
    void setEnabled(bool enabled, int forSegmentAt);
    bool isEnabledForSegment(int index) const;
    // 0: an equal share.
    void setWidth(CGFloat width, int forSegmentAt);
    CGFloat widthForSegment(int index) const;

    int selectedSegmentIndex() const { return selected_; }
    // Out-of-range indexes select nothing (-1). No event.
    void setSelectedSegmentIndex(int index);

    void setTitleTextAttributes(std::optional<NSAttributes> attributes, State state);
    std::optional<NSAttributes> titleTextAttributes(State state) const;
    // The attributes a segment's title is drawn with, and their font.
    NSAttributes effectiveTitleAttributes(int index) const;
    UIFont titleFont(int index) const;

    const std::optional<UIColor>& selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(std::optional<UIColor> color) {
        selectedTint_ = std::move(color);
    }
    // The colour the selected segment shows (see above); white before a colour is set on 13 and
    // later.
    UIColor displayedSelectedSegmentColor() const;

    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }

    // The segment's rectangle in the control's bounds, and the segment under a point (-1: none).
    CGRect segmentFrame(int index) const;
    int segmentIndex(CGPoint point) const;

    void setFrame(const CGRect& frame) override;
    void setBounds(const CGRect& bounds) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    bool preventsAncestorTapRecognizers() const override { return true; }
    void touchesEnded(const UITouch& touch) override;
    std::optional<std::string> inspectableText() const override;
    std::string inspectableDetails() const override;

private:
    struct Segment {
        std::optional<std::string> title;
        bool enabled = true;
        CGFloat width = 0;
    };
    // One label per segment, kept in step with the segments and placed over them.
    void syncSegmentLabels();
    void placeSegmentLabels();

    std::vector<Segment> segments_;
    std::vector<std::shared_ptr<UILabel>> segmentLabels_;
    int selected_ = noSegment;
    std::map<State, NSAttributes> attributes_;
    std::optional<UIColor> selectedTint_;
    bool momentary_ = false;
};

}  // namespace kestrova::platform
