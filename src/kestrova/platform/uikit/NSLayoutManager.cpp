/*
 * Answers where text lies by laying out the attached storage's runs through TextMetrics on each
 * call. The line list is the base: the used rectangle and the character index are both worked out
 * from it, so they agree on which lines exist. Without a storage there are no runs, and the
 * answers are empty or zero.
 */
#include "kestrova/platform/uikit/NSLayoutManager.h"

#include <algorithm>
#include <cmath>

namespace kestrova::platform {

void NSTextStorage::addLayoutManager(NSLayoutManager* layoutManager) {
    if (!layoutManager) return;
    layoutManagers_.push_back(layoutManager);
    // The last storage to add a manager is the one it reads.
    layoutManager->storage_ = this;
}

std::vector<TextRun> NSLayoutManager::runs() const {
    if (!storage_) return {};
    return storage_->textRuns(UIFont::systemFont(12));
}

namespace {
CGFloat wrapWidth(const NSTextContainer& c) {
    if (!(c.size.width > 0)) return 0;
    // At least 1, since layout takes 0 as no limit: width 10 with padding 5 would otherwise never
    // wrap.
    return std::max<CGFloat>(c.size.width - 2 * c.lineFragmentPadding, 1);
}
}  // namespace

std::vector<TextLine> NSLayoutManager::lines(const NSTextContainer& container) const {
    auto out = TextMetrics::layout(runs(), wrapWidth(container), container.maximumNumberOfLines);
    // Lines that do not fit the container's height are not laid out in it.
    if (container.size.height > 0) {
        // The first line stays even when it is too tall.
        while (!out.empty() && out.size() > 1 &&
               out.back().y + out.back().height > container.size.height + 0.001)
            out.pop_back();
    }
    return out;
}

CGRect NSLayoutManager::usedRect(const NSTextContainer& container) const {
    if (!storage_ || storage_->length() == 0) return CGRect::zero();
    const auto ls = lines(container);
    CGFloat width = 0, height = 0;
    for (const auto& l : ls) {
        width = std::max(width, l.width);
        height = l.y + l.height;
    }
    return {container.lineFragmentPadding, 0, std::ceil(width), height};
}

std::size_t NSLayoutManager::characterIndex(CGPoint point, const NSTextContainer& container) const {
    if (!storage_ || storage_->length() == 0) return storage_ ? storage_->length() : 0;
    CGPoint inText{point.x - container.lineFragmentPadding, point.y};
    const auto ls = lines(container);
    // Points below the laid-out lines fall on the last line, as the platform answers.
    if (!ls.empty()) inText.y = std::min(inText.y, ls.back().y + ls.back().height - 0.001);
    // Caps the second layout at the lines kept, so lines dropped for height cannot be hit.
    const int maxLines = ls.empty() ? container.maximumNumberOfLines : static_cast<int>(ls.size());
    return TextMetrics::characterIndex(inText, runs(), wrapWidth(container), maxLines);
}

}  // namespace kestrova::platform
