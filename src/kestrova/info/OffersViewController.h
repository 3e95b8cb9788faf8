#pragma once
// The offers screen: lists the gateway's discount offers of the running checkout (the offers list
// that the start-up kept in the data handler; the screen asks the gateway for nothing) and hands
// the offer that the customer taps to its delegate once the screen has been dismissed.
//
// The payment screen makes a new one for every showing with the plain constructor, sets itself as
// `delegate` and presents it modally, animated, from the library's navigation controller.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/Enums.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/platform/uikit/UIViewController.h"

namespace kestrova {

struct DiscountList;
class KestrovaOffersDelegate;
class KestrovaWebViewController;

class OffersViewController : public platform::UIViewController,
                             public platform::UITableViewDataSource,
                             public platform::UITableViewDelegate {
public:
    // Copies the offers of `dataHandler().offerListResponse` (none when any step of the reply's
    // path is missing).
    OffersViewController();

    // How much of an offer description's HTML is read, in bytes. A row shows two lines of the
    // description (under a hundred characters); real descriptions are a few hundred bytes to a few
    // kilobytes of HTML, whose first two lines start well inside this bound. A longer one is cut
    // before the bound at the start of a character (never inside a tag or an entity) and ends in
    // an ellipsis. Reading HTML costs the screens' thread about a tenth of a millisecond per
    // kilobyte, so what the gateway sends costs the screens well under a frame.
    static constexpr std::size_t descriptionLimit = 4 * 1024;

    // Reuse identifier of the offer rows.
    const std::string offerCellId = "offerTableViewCellId";

    // Told which offer was chosen; held weakly, so a presenter that sets itself here makes no
    // cycle.
    std::weak_ptr<KestrovaOffersDelegate> delegate;

    // The offers shown, in the order of the reply.
    const std::vector<std::shared_ptr<DiscountList>>& offers() const { return offers_; }

    // Made when the view loads; none before.
    const std::shared_ptr<platform::UITableView>& offerTableView() const { return offerTableView_; }
    const std::shared_ptr<platform::UILabel>& headerTextLabel() const { return headerTextLabel_; }
    const std::shared_ptr<platform::UIButton>& butttonClose() const { return butttonClose_; }

    platform::CGRect viewBounds();

    void viewDidLoad() override;
    platform::UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::UIInterfaceOrientationMask::portrait;
    }

    // The card images of an offer: "visa", "master", "amex" in that order, each for its flag
    // holding exactly "1"; an empty image stands in for a missing resource.
    std::vector<std::shared_ptr<platform::UIImage>> cardIcons(const DiscountList& offer) const;

    // Table.
    int numberOfRowsInSection(platform::UITableView& tableView, int section) override;
    std::optional<platform::CGFloat> heightForRowAt(platform::UITableView& tableView,
                                                    const platform::IndexPath& indexPath) override;
    std::shared_ptr<platform::UITableViewCell> cellForRowAt(
        platform::UITableView& tableView, const platform::IndexPath& indexPath) override;
    void didSelectRowAt(platform::UITableView& tableView,
                        const platform::IndexPath& indexPath) override;

    // A web view reached the gateway's result page: the screen closes, then the end of the payment
    // is signalled through the data handler's run-control object (when there is one).
    void didReachResultPage(KestrovaWebViewController* webView,
                            std::optional<RedirectURLType> redirectURLType);

    // The close button: the screen closes without telling the delegate.
    void closeButtonTapped(platform::UIButton* sender);

private:
    std::shared_ptr<OffersViewController> sharedSelf();

    std::shared_ptr<platform::UITableView> offerTableView_;
    std::shared_ptr<platform::UILabel> headerTextLabel_;
    std::shared_ptr<platform::UIButton> butttonClose_;
    std::vector<std::shared_ptr<DiscountList>> offers_;
};

}  // namespace kestrova
