#pragma once
// The platform's text system, as far as code asks it where characters lie: a text storage holding
// attributed text, a layout manager that lays it out (through `TextMetrics`, the same measurer the
// labels use) and text containers that give the area. Characters without a font attribute are set
// in the platform's default of the 12-point system font. Lines start at the container's
// line-fragment padding (5 points unless set) and wrap at its width less twice the padding
// (no limit for a width <= 0).
//
//     NSLayoutManager layoutManager;
//     NSTextContainer container(CGSize{0, 0});
//     NSTextStorage storage(label->attributedText().value());
//     layoutManager.addTextContainer(&container);
//     storage.addLayoutManager(&layoutManager);
//     container.lineFragmentPadding = 0; container.size = label->bounds().size; …
//     CGRect used = layoutManager.usedRect(container);
//     std::size_t i = layoutManager.characterIndex(CGPoint{x, y}, container);
//
// Layout is worked out when asked, from the objects' values at that moment.

#include <cstddef>
#include <vector>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/TextMetrics.h"

namespace kestrova::platform {

class NSLayoutManager;

class NSTextContainer {
public:
    explicit NSTextContainer(CGSize containerSize = {}) : size(containerSize) {}
    CGSize size;
    CGFloat lineFragmentPadding = 5;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byWordWrapping;
    int maximumNumberOfLines = 0;  // 0: no limit
};

class NSTextStorage : public NSAttributedString {
public:
    NSTextStorage() = default;
    explicit NSTextStorage(const NSAttributedString& text) : NSAttributedString(text) {}
    // The storage does not own its layout managers (the caller keeps them).
    void addLayoutManager(NSLayoutManager* layoutManager);
    const std::vector<NSLayoutManager*>& layoutManagers() const { return layoutManagers_; }

private:
    std::vector<NSLayoutManager*> layoutManagers_;
};

class NSLayoutManager {
public:
    // Neither the containers nor the storage are owned.
    void addTextContainer(NSTextContainer* container) { containers_.push_back(container); }
    const std::vector<NSTextContainer*>& textContainers() const { return containers_; }
    NSTextStorage* textStorage() const { return storage_; }

    // The laid-out lines in `container`, positions in the container's coordinates.
    std::vector<TextLine> lines(const NSTextContainer& container) const;
    // The rectangle the text takes up: from (padding, 0), the widest line by the lines' heights;
    // zero for empty text.
    CGRect usedRect(const NSTextContainer& container) const;
    // The index (UTF-16) of the character nearest to `point` (container coordinates); the length
    // of the text for empty text.
    std::size_t characterIndex(CGPoint point, const NSTextContainer& container) const;

private:
    friend class NSTextStorage;
    std::vector<TextRun> runs() const;
    std::vector<NSTextContainer*> containers_;
    NSTextStorage* storage_ = nullptr;
};

}  // namespace kestrova::platform
