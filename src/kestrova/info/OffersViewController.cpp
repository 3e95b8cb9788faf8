/*
 * Lists the offers of the stored reply and passes the chosen one to the delegate. The constructor
 * takes the list, and the row count, heights, cells and taps all index into it; an empty list
 * becomes one row with a message. cardIcons decides both the height of a row and whether its cell
 * reserves icon space, so the two agree. A choice first dismisses the screen and reaches the
 * delegate only from the completion. A result page reported by the web view controller also
 * dismisses it, and then the host object is told.
 */
#include "kestrova/info/OffersViewController.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/info/CloseButton.h"
#include "kestrova/info/KestrovaOffersDelegate.h"
#include "kestrova/info/OfferTableViewCell.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/uikit/HTMLText.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

using platform::CGRect;
using platform::IndexPath;
using platform::NSAttributedString;
using platform::UIColor;
using platform::UITableView;
using platform::UITableViewCell;

const std::string emptyCellId = "newCell";

// A gap at any level of the reply counts as no offers. The vector is copied but the offers in it
// are shared, so a chosen offer is the very object the reply holds.
std::vector<std::shared_ptr<DiscountList>> storedOffers() {
    const auto& reply = dataHandler().offerListResponse;
    if (!reply || !reply->data || !reply->data->data || !reply->data->data->discountList) return {};
    return *reply->data->data->discountList;
}

// The blank image stands in for one that the bundle lacks, so the list from cardIcons still counts
// that brand and the row keeps its icon space.
std::shared_ptr<platform::UIImage> cardImage(const std::string& name) {
    if (auto image = imageFromBundle(name)) return image;
    return platform::UIImage::blank({0, 0});
}

// The description's HTML up to the screen's bound. A longer one is cut before the bound at the
// start of a character, and before a tag or an entity that the cut would split, and ends in an
// ellipsis, which the reader puts inside whatever element is open there.
std::string boundedDescription(const std::string& html) {
    // The bound counts bytes, not characters.
    const std::size_t limit = OffersViewController::descriptionLimit;
    if (html.size() <= limit) return html;
    const std::string ellipsis = "\u2026";
    // Room for the ellipsis, three bytes in UTF-8, is taken off first. The steps below only move
    // the cut back, so the result never exceeds the bound.
    std::size_t cut = limit - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80) --cut;
    // A tag the cut would split: from its "<" on, with no ">" after it.
    const auto tag = html.find_last_of('<', cut - (cut > 0 ? 1 : 0));
    // In "Save <b>10" a cut at 7 falls before the ">", which is itself at 7, so it moves back to
    // the "<" at 5. When no ">" follows at all, find returns npos, which is larger than any cut
    // and gives the same outcome.
    if (tag != std::string::npos && tag < cut && html.find('>', tag) >= cut) cut = tag;
    // An entity the cut would split: "&" and then only a name or a number up to the cut.
    const auto amp = html.find_last_of('&', cut - (cut > 0 ? 1 : 0));
    // In "5 &amp; 6" a cut at 5 leaves "&am" and moves back to 2. A finished "&amp;" contains a
    // semicolon and stays. The test goes by form alone, so "R&D" cut right after the D also loses
    // "&D".
    if (amp != std::string::npos && amp < cut &&
        std::all_of(html.begin() + static_cast<std::ptrdiff_t>(amp) + 1,
                    html.begin() + static_cast<std::ptrdiff_t>(cut),
                    [](unsigned char c) { return std::isalnum(c) || c == '#'; }))
        cut = amp;
    return html.substr(0, cut) + ellipsis;
}

// The description as the offer's HTML gives it (within the bound); the plain fallback line when
// the HTML cannot be read; empty without a description.
void showDescription(platform::UILabel& label, const DiscountList& offer) {
    if (!offer.offerDesc) {
        // Cleared explicitly, because a reused row would otherwise go on showing the previous
        // offer's description.
        label.setText(std::string());
        return;
    }
    // The bytes are written and read back in the same encoding; the two arguments have to change
    // together.
    const auto data = platform::dataUsingEncoding(boundedDescription(*offer.offerDesc),
                                                  platform::NSStringEncoding::utf16);
    if (auto text = platform::attributedStringFromHTML(data, platform::NSStringEncoding::utf16)) {
        label.setAttributedText(std::move(*text));
        return;
    }
    label.setText("Upto " + offer.maxDisAmt.value_or("") + " | Ends on " +
                  offer.offerEndOnDate.value_or(""));
}

std::shared_ptr<UITableViewCell> emptyStateCell(UITableView& tableView) {
    // This identifier is not registered with the table, so the lookup may find nothing, and the
    // cell is then made by hand.
    auto cell = tableView.dequeueReusableCell(emptyCellId);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCell::CellStyle::defaultStyle,
                                                 emptyCellId);
    }
    const auto& label = cell->textLabel();
    // The two line breaks push the message down within its row; the label's line limit is lifted
    // below so that they and a wrapped text have room.
    label->setText("\n\n" + localized(noOfferToShowText));
    label->setNumberOfLines(0);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextColor(uiHandler().colorStore.primary_color);
    label->setTextAlignment(platform::NSTextAlignment::center);
    label->setFont(K::UI::font(K::UI::FontStyle::bold, 16));
    label->setBackgroundColor(UIColor::clear());
    cell->setBackgroundColor(UIColor::clear());
    cell->setSelectionStyle(UITableViewCell::SelectionStyle::none);
    return cell;
}

}  // namespace

OffersViewController::OffersViewController() : offers_(storedOffers()) {}

std::shared_ptr<OffersViewController> OffersViewController::sharedSelf() {
    // The cast is not checked at run time; it is right only as long as sharedController returns
    // this same controller.
    return std::static_pointer_cast<OffersViewController>(sharedController());
}

platform::CGRect OffersViewController::viewBounds() {
    return view()->bounds();
}

void OffersViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto parts =
        addHeaderedTable(*view(), K::UI::statusBarHeight(), localized(clickOnOffersToAvailText));
    headerTextLabel_ = parts.header;
    butttonClose_ = parts.closeButton;
    butttonClose_->addTarget(this, &OffersViewController::closeButtonTapped,
                             platform::UIControl::Event::touchUpInside);
    offerTableView_ = parts.table;
    // Each row draws its own bottom line; the table's own lines are white on the white rows.
    offerTableView_->setSeparatorStyle(UITableView::SeparatorStyle::singleLine);
    offerTableView_->registerCellClass<OfferTableViewCell>(offerCellId);
    offerTableView_->setDataSource(this);
    offerTableView_->setDelegate(this);
    offerTableView_->reloadData();
}

// Only the text "1" switches a brand on. The icons are packed without gaps in a fixed order: an
// offer for master and amex alone fills the first and second places and leaves the third empty.
std::vector<std::shared_ptr<platform::UIImage>> OffersViewController::cardIcons(
    const DiscountList& offer) const {
    std::vector<std::shared_ptr<platform::UIImage>> icons;
    if (offer.isVisa == "1") icons.push_back(cardImage("visa"));
    if (offer.isMaster == "1") icons.push_back(cardImage("master"));
    if (offer.isAmex == "1") icons.push_back(cardImage("amex"));
    return icons;
}

int OffersViewController::numberOfRowsInSection(UITableView&, int) {
    // The single row for an empty list is the one cellForRowAt fills with the message.
    return offers_.empty() ? 1 : static_cast<int>(offers_.size());
}

std::optional<platform::CGFloat> OffersViewController::heightForRowAt(UITableView&,
                                                                      const IndexPath& indexPath) {
    if (offers_.empty() || indexPath.row < 0 || indexPath.row >= static_cast<int>(offers_.size())) {
        return 120;
    }
    // The 40 points of difference are the height of the icon places in
    // OfferTableViewCell::layoutRow.
    return cardIcons(*offers_[static_cast<std::size_t>(indexPath.row)]).empty() ? 120 : 160;
}

std::shared_ptr<UITableViewCell> OffersViewController::cellForRowAt(UITableView& tableView,
                                                                    const IndexPath& indexPath) {
    // Has to come before the lookup below, since row 0 exists even when the list is empty.
    if (offers_.empty()) return emptyStateCell(tableView);

    auto cell = tableView.dequeueReusableCell<OfferTableViewCell>(offerCellId, indexPath);
    // A row beyond the list makes at() throw instead of reading past the end.
    const DiscountList& offer = *offers_.at(static_cast<std::size_t>(indexPath.row));
    const auto icons = cardIcons(offer);

    // Set before layoutRow, which reads it; a reused cell still has the frames of the offer it
    // showed before.
    cell->hasCardsIcon = !icons.empty();
    cell->layoutRow();
    const std::shared_ptr<platform::UIImageView> places[] = {
        cell->cardIconImageView1, cell->cardIconImageView2, cell->cardIconImageView3};
    // All three places are set every time, and a null image clears an icon left from the row's
    // earlier use.
    for (std::size_t k = 0; k < 3; ++k) places[k]->setImage(k < icons.size() ? icons[k] : nullptr);

    cell->offerTitleLabel->setText(offer.discountTitle.value_or(""));
    showDescription(*cell->offerDescriptionLabel, offer);
    cell->discountedPriceLabel->setText(offer.payableAmt.value_or(""));

    NSAttributedString regular(offer.regularPrice.value_or(""));
    // The length comes from the attributed text itself, so the line covers the whole price, and an
    // empty price gives an empty range.
    regular.addAttribute(platform::NSAttributedStringKey::strikethroughStyle,
                         platform::NSUnderlineStyle::thick, {0, regular.length()});
    cell->regularPriceLabel->setAttributedText(std::move(regular));
    return cell;
}

void OffersViewController::didSelectRowAt(UITableView&, const IndexPath& indexPath) {
    // This also makes a tap on the message row do nothing.
    if (offers_.empty() || indexPath.row < 0 || indexPath.row >= static_cast<int>(offers_.size())) {
        return;
    }
    // One choice per showing: a second tap while the screen is already closing would otherwise
    // hand the delegate a second offer.
    if (isBeingDismissed()) return;
    auto offer = offers_[static_cast<std::size_t>(indexPath.row)];
    // The completion holds the controller and the offer, so both are still alive when the delegate
    // receives them. The delegate is held weakly and looked up only then; if it is gone, the
    // choice is dropped.
    dismiss(true, [self = sharedSelf(), offer] {
        if (auto delegate = self->delegate.lock()) delegate->offersViewController(*self, offer);
    });
}

void OffersViewController::didReachResultPage(KestrovaWebViewController*,
                                              std::optional<RedirectURLType>) {
    // The outcome passed in is ignored, so every result page leads to the same steps. The host is
    // told in a later turn of the main queue, after the completion has returned, and volqObject is
    // read only then; if there is none, nothing is called.
    dismiss(true, [] {
        platform::DispatchQueue::main().async([] {
            if (auto volq = dataHandler().volqObject) volq->transactionProcessCompleted();
        });
    });
}

void OffersViewController::closeButtonTapped(platform::UIButton*) {
    // Closing is not a choice, so the delegate is not called.
    dismiss(true);
}

}  // namespace kestrova
