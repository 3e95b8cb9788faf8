/*
 * Builds the two rows of the help table. Each constructor styles its views and nests them under
 * the content view. The video row checks the configured address, keeps its text and starts the
 * load, and its navigation callbacks then judge requests against that text and drive the
 * indicator. The question row sets its frames in layoutSubviews, from the container down to the
 * answer, each one derived from frames set just before it.
 */
#include "kestrova/info/HelpTableViewCells.h"

#include <cctype>

#include "kestrova/core/K.h"
#include "kestrova/core/UIColorExtensions.h"
#include "kestrova/platform/foundation/URL.h"
#include "kestrova/platform/foundation/URLRequest.h"

namespace kestrova {

namespace {

using platform::CGRect;
using platform::NSLineBreakMode;
using platform::NSTextAlignment;
using platform::UIColor;
using platform::UILabel;
using platform::UIView;

// A line count of 0, which the answer uses, means no limit. The 14-point text may shrink to 7
// points.
std::shared_ptr<UILabel> makeFAQLabel(K::UI::FontStyle style, int lines,
                                      NSLineBreakMode lineBreak) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::darkText());
    label->setFont(K::UI::font(style, 14));
    label->setNumberOfLines(lines);
    label->setLineBreakMode(lineBreak);
    label->setTextAlignment(NSTextAlignment::justified);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

std::shared_ptr<UIView> makeView(std::optional<UIColor> background) {
    auto view = std::make_shared<UIView>();
    view->setBackgroundColor(background);
    return view;
}

bool isHTTPS(const platform::URL& url) {
    std::string scheme = url.scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https" && !url.host().empty();
}

}  // namespace

// ---- Video ----

HelpVideoTableViewCell::HelpVideoTableViewCell(CellStyle style,
                                               std::optional<std::string> reuseIdentifier)
    : platform::UITableViewCell(style, std::move(reuseIdentifier)),
      helpVideoWebView(std::make_shared<platform::WKWebView>(CGRect::zero())),
      activityIndicator(std::make_shared<platform::UIActivityIndicatorView>(CGRect::zero())) {
    helpVideoWebView->setClipsToBounds(true);
    helpVideoWebView->setContentMode(UIView::ContentMode::scaleAspectFit);
    // Set before the load below, so that the first navigation is already put to decidePolicyFor.
    helpVideoWebView->setNavigationDelegate(this);
    activityIndicator->setStyle(platform::UIActivityIndicatorView::Style::gray);

    if (auto url = platform::URL::make(K::StaticUrl::helpVideo()); url && isHTTPS(*url)) {
        // Stored before the load starts: decidePolicyFor compares with this text, and while it is
        // unset even the row's own request would be cancelled.
        videoAddress_ = url->absoluteString();
        helpVideoWebView->load(platform::URLRequest(
            *url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60));
    }

    contentView()->addSubview(helpVideoWebView);
    // Added after the web view, so that the indicator is drawn on top of it.
    contentView()->addSubview(activityIndicator);
    setSelectionStyle(SelectionStyle::none);
}

// Compares the whole address as text, so a request that differs only in its query or fragment is
// cancelled as well. WebKit expects the handler to be called exactly once for each question, which
// the single call at the end ensures.
void HelpVideoTableViewCell::decidePolicyFor(platform::WKWebView&,
                                             const platform::WKNavigationAction& navigationAction,
                                             DecisionHandler decisionHandler) {
    const bool isVideo =
        videoAddress_ && navigationAction.request.url.absoluteString() == *videoAddress_;
    decisionHandler(isVideo ? platform::WKNavigationActionPolicy::allow
                            : platform::WKNavigationActionPolicy::cancel);
}

void HelpVideoTableViewCell::didStartProvisionalNavigation(platform::WKWebView&,
                                                           const platform::WKNavigation*) {
    activityIndicator->startAnimating();
}

void HelpVideoTableViewCell::didFinish(platform::WKWebView&, const platform::WKNavigation*) {
    activityIndicator->stopAnimating();
}

// ---- Question and answer ----

HelpFAQTableViewCell::HelpFAQTableViewCell(CellStyle style,
                                           std::optional<std::string> reuseIdentifier)
    : platform::UITableViewCell(style, std::move(reuseIdentifier)),
      containerView(makeView(UIColor::clear())),
      faqTitleLabelBGView(makeView(colorWithBytes(245, 245, 245))),
      underBarForTitleLabelBG(makeView(colorWithBytes(238, 238, 238))),
      faqTitleLabel(makeFAQLabel(K::UI::FontStyle::medium, 2, NSLineBreakMode::byWordWrapping)),
      faqDetailLabel(
          makeFAQLabel(K::UI::FontStyle::regular, 0, NSLineBreakMode::byTruncatingMiddle)) {
    faqTitleLabelBGView->setClipsToBounds(true);

    faqTitleLabelBGView->addSubview(faqTitleLabel);
    containerView->addSubview(faqTitleLabelBGView);
    containerView->addSubview(underBarForTitleLabelBG);
    containerView->addSubview(faqDetailLabel);
    contentView()->addSubview(containerView);

    // Clipping also cuts the square corners of the title band to the container's rounded ones.
    containerView->setClipsToBounds(true);
    containerView->layer()->cornerRadius = cellCornerRadius;
    containerView->layer()->borderWidth = 1;
    containerView->layer()->borderColor = colorWithBytes(238, 238, 238);
    setSelectionStyle(SelectionStyle::none);
}

// The base class runs first because it sizes the content view, whose bounds all the frames below
// start from.
void HelpFAQTableViewCell::layoutSubviews() {
    platform::UITableViewCell::layoutSubviews();
    const CGRect content = contentView()->bounds();

    // The 10 points left free at the bottom are the gap between one row's box and the next.
    containerView->setFrame({0, 0, content.width(), content.height() - 10});
    const CGRect container = containerView->bounds();
    faqTitleLabelBGView->setFrame({0, 0, container.width(), faqTitleLabelBGViewHeight});
    const CGRect band = faqTitleLabelBGView->bounds();
    faqTitleLabel->setFrame({labelsLeadingSapce, 0,
                             band.width() - (labelsLeadingSapce + labelsTrailingSpace),
                             band.height()});
    underBarForTitleLabelBG->setFrame(
        {0, faqTitleLabelBGView->frame().maxY(), container.width(), 1});
    // The band ends at 40 and the line at 41, so the answer runs from 51 to 111. The 25 is the sum
    // of the two label margins, which gives the answer the same width as the title. The expanded
    // row height in HelpViewController.cpp has to leave room for this frame.
    faqDetailLabel->setFrame({labelsLeadingSapce, underBarForTitleLabelBG->frame().maxY() + 10,
                              container.width() - 25, 60});
    contentView()->layoutIfNeeded();
}

}  // namespace kestrova
