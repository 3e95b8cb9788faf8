#pragma once
// The help screen's two row kinds: the help video in a web view, and a question whose answer
// shows when the row is expanded.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/UIActivityIndicatorView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace kestrova {

// Loads the help video's address (the `helpVideoURL` setting) once, when it is made, and never
// anything else: every other navigation of its web view, a link on the page or a redirect, is
// refused. An address that is not https loads nothing. The indicator turns from the start of
// each navigation to its finish.
class HelpVideoTableViewCell : public platform::UITableViewCell,
                               public platform::WKNavigationDelegate {
public:
    HelpVideoTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier);

    const std::shared_ptr<platform::WKWebView> helpVideoWebView;
    const std::shared_ptr<platform::UIActivityIndicatorView> activityIndicator;

    void decidePolicyFor(platform::WKWebView& webView,
                         const platform::WKNavigationAction& navigationAction,
                         DecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(platform::WKWebView& webView,
                                       const platform::WKNavigation* navigation) override;
    void didFinish(platform::WKWebView& webView, const platform::WKNavigation* navigation) override;

private:
    // The address that was loaded, if any.
    std::optional<std::string> videoAddress_;
};

// A question in a title band, with a line under it and the answer below; the row's height decides
// whether the answer shows (the container clips it).
class HelpFAQTableViewCell : public platform::UITableViewCell {
public:
    HelpFAQTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier);

    static constexpr platform::CGFloat labelsLeadingSapce = 20;
    static constexpr platform::CGFloat labelsTrailingSpace = 5;
    static constexpr platform::CGFloat faqTitleLabelBGViewHeight = 40;
    static constexpr platform::CGFloat cellCornerRadius = 6;

    const std::shared_ptr<platform::UIView> containerView;
    const std::shared_ptr<platform::UIView> faqTitleLabelBGView;
    const std::shared_ptr<platform::UIView> underBarForTitleLabelBG;
    const std::shared_ptr<platform::UILabel> faqTitleLabel;
    const std::shared_ptr<platform::UILabel> faqDetailLabel;

    void layoutSubviews() override;
};

}  // namespace kestrova
