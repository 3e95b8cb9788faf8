#pragma once
// The help screen: a header sentence, a close button at its right and a table of three rows: the
// help video (row 0) and two question-and-answer rows that expand on a tap and collapse on a
// second one. Nothing in the library presents it yet; whoever shows it presents it modally (its
// close button dismisses it).
//
// Texts are read in the language active at the moment each is read: the more-info words when the
// screen is made, the header when its view loads, the question each time a row is filled.

#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/IndexPath.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

class HelpViewController : public platform::UIViewController,
                           public platform::UITableViewDataSource,
                           public platform::UITableViewDelegate {
public:
    HelpViewController();

    const std::string helpVideoCellId = "helpVideoCellId";
    const std::string helpFAQCellId = "helpFAQCellId";
    // The words that end every answer, in the language active when the screen was made.
    const std::string MORE_INFO_TEXT;
    // The expanded row; row -1 when none is.
    platform::IndexPath selectedRowIndexPath{-1, 0};
    static constexpr platform::CGFloat videoBottomSpace = 20;

    // Made when the view loads; none before.
    const std::shared_ptr<platform::UITableView>& helpTableView() const { return helpTableView_; }
    const std::shared_ptr<platform::UILabel>& headerTextLabel() const { return headerTextLabel_; }
    const std::shared_ptr<platform::UIButton>& butttonClose() const { return butttonClose_; }

    platform::CGRect viewBounds();

    void viewDidLoad() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::UIInterfaceOrientationMask::portrait;
    }

    int numberOfRowsInSection(platform::UITableView& tableView, int section) override;
    std::optional<platform::CGFloat> heightForRowAt(platform::UITableView& tableView,
                                                    const platform::IndexPath& indexPath) override;
    std::shared_ptr<platform::UITableViewCell> cellForRowAt(
        platform::UITableView& tableView, const platform::IndexPath& indexPath) override;
    // Expands the tapped row (collapsing the one expanded before) or, when it was the expanded
    // one, collapses it.
    void didSelectRowAt(platform::UITableView& tableView,
                        const platform::IndexPath& indexPath) override;

    void closeButtonTapped(platform::UIButton* sender);

private:
    std::shared_ptr<platform::UITableView> helpTableView_;
    std::shared_ptr<platform::UILabel> headerTextLabel_;
    std::shared_ptr<platform::UIButton> butttonClose_;
};

}  // namespace kestrova
