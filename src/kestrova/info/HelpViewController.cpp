/*
 * Runs the help screen as the data source and delegate of its own table. Loading the view builds
 * the header, close button and table and registers the two row classes; the table then asks for
 * heights and cells by row number. Expansion rests on selectedRowIndexPath: a tap changes it and
 * reloads the rows concerned, and heightForRowAt reads it again to choose their heights.
 */
#include "kestrova/info/HelpViewController.h"

#include <vector>

#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/info/CloseButton.h"
#include "kestrova/info/HelpTableViewCells.h"

namespace kestrova {

namespace {

using platform::CGRect;
using platform::IndexPath;
using platform::UIColor;
using platform::UITableView;
using platform::UITableViewCell;

// The question row keeps 10 points free below its box. A height of 50 leaves a box of 40, just the
// title band; 126 leaves 116, enough for the answer, which ends at 111. A change to the frames in
// HelpFAQTableViewCell needs a matching change here.
constexpr platform::CGFloat collapsedQuestionHeight = 50;
constexpr platform::CGFloat expandedQuestionHeight = 126;

}  // namespace

HelpViewController::HelpViewController() : MORE_INFO_TEXT(localized(moreInfoText)) {}

platform::CGRect HelpViewController::viewBounds() {
    return view()->bounds();
}

void HelpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto parts =
        addHeaderedTable(*view(), K::UI::statusBarHeight(), localized(checkTheVideoAndFAQText));
    headerTextLabel_ = parts.header;
    butttonClose_ = parts.closeButton;
    butttonClose_->addTarget(this, &HelpViewController::closeButtonTapped,
                             platform::UIControl::Event::touchUpInside);
    helpTableView_ = parts.table;
    // Registered before the data source is set, since cellForRowAt dequeues by these identifiers
    // and relies on getting these classes.
    helpTableView_->registerCellClass<HelpVideoTableViewCell>(helpVideoCellId);
    helpTableView_->registerCellClass<HelpFAQTableViewCell>(helpFAQCellId);
    helpTableView_->setDataSource(this);
    helpTableView_->setDelegate(this);
}

int HelpViewController::numberOfRowsInSection(UITableView&, int) {
    return 3;
}

std::optional<platform::CGFloat> HelpViewController::heightForRowAt(UITableView& tableView,
                                                                    const IndexPath& indexPath) {
    // Row 0 is settled before the selection is looked at, so a tap on the video never changes its
    // height.
    if (indexPath.row == 0) return Util::height(tableView.bounds().width()) + videoBottomSpace;
    return indexPath.row == selectedRowIndexPath.row ? expandedQuestionHeight
                                                     : collapsedQuestionHeight;
}

std::shared_ptr<UITableViewCell> HelpViewController::cellForRowAt(UITableView& tableView,
                                                                  const IndexPath& indexPath) {
    if (indexPath.row == 0) {
        auto cell =
            tableView.dequeueReusableCell<HelpVideoTableViewCell>(helpVideoCellId, indexPath);
        // The video cell does not place its own views, so it is done here, taking off the bottom
        // space that heightForRowAt added. Both views sit in the content view, so the centre of
        // one can be used for the other as it is.
        const CGRect content = cell->contentView()->bounds();
        cell->helpVideoWebView->setFrame(
            {0, 0, content.width(), content.height() - videoBottomSpace});
        cell->activityIndicator->setCenter(cell->helpVideoWebView->center());
        return cell;
    }

    auto cell = tableView.dequeueReusableCell<HelpFAQTableViewCell>(helpFAQCellId, indexPath);
    cell->faqTitleLabel->setText(localized(howToSaveACardText));
    platform::NSAttributedString answer(K::StaticText::loremIpsum + " " + MORE_INFO_TEXT);
    const platform::NSRange moreInfo = answer.range(MORE_INFO_TEXT);
    // Without a match there is no valid range to colour, and the answer stays plain.
    if (moreInfo.location != platform::NSRange::notFound) {
        answer.addAttribute(platform::NSAttributedStringKey::foregroundColor, UIColor::red(),
                            moreInfo);
        answer.addAttribute(platform::NSAttributedStringKey::font,
                            K::UI::font(K::UI::FontStyle::medium, 14), moreInfo);
    }
    cell->faqDetailLabel->setAttributedText(std::move(answer));
    return cell;
}

// The selection is changed before the reload, because the reload asks heightForRowAt again. With
// row 1 open, a tap on row 2 reloads rows 2 and 1 in one call, so one opens as the other closes.
// Row -1 stands for no selection and must not be passed to the table. The video row is treated
// alike: tapping it collapses an open question.
void HelpViewController::didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) {
    if (indexPath == selectedRowIndexPath) {
        selectedRowIndexPath = IndexPath{-1, 0};
        tableView.reloadRows({indexPath}, UITableView::RowAnimation::automatic);
        return;
    }
    const IndexPath previous = selectedRowIndexPath;
    selectedRowIndexPath = indexPath;
    std::vector<IndexPath> rows{indexPath};
    if (previous.row != -1) rows.push_back(previous);
    tableView.reloadRows(rows, UITableView::RowAnimation::automatic);
}

void HelpViewController::closeButtonTapped(platform::UIButton*) {
    dismiss(true);
}

}  // namespace kestrova
