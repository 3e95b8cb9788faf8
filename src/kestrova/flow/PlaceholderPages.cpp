/*
 * Holds each payment page's current choice and reports it to the payment screen. A grid reads its
 * gateways from the data handler, keeps one selected tile, and passes a tap or an automatic choice
 * on through the payment delegate, which also switches the Pay button. Pages enter themselves in
 * the shared handlers when their views load, and calls such as a reset or a logout reach them from
 * then on. The offers list reads the stored reply and reports a pick once it has closed. The
 * factory functions at the end decide which class stands behind each page or screen.
 */
#include "kestrova/flow/PlaceholderPages.h"

#include <algorithm>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/gateways/MobilePaymentViewController.h"
#include "kestrova/gateways/NetBankingPaymentViewController.h"
#include "kestrova/info/SupportViewController.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

// Null once the payment screen is gone, so callers test the result before each use.
std::shared_ptr<KestrovaPaymentDelegate> payment() { return paymentHandler().paymentDelegate.lock(); }

}  // namespace

// ---- Grids ----------------------------------------------------------------------------------------

PlaceholderGatewayGrid::PlaceholderGatewayGrid(std::string kind,
                                               std::optional<std::vector<Desc>> KestrovaDataHandler::*list)
    : kind_(std::move(kind)), list_(list) {}

// Read anew on each call through the member pointer given at construction; a list not yet set
// counts as empty. An index is good only for the list it was checked against.
std::vector<Desc> PlaceholderGatewayGrid::gateways() const {
    return (dataHandler().*list_).value_or(std::vector<Desc>{});
}

// Marks of other kinds stay, so clearing one grid does not cost another its automatic choice.
void PlaceholderGatewayGrid::clearSelection() {
    KestrovaDataHandler& data = dataHandler();
    if (data.autoSelectedGateways) {
        auto& marked = *data.autoSelectedGateways;
        marked.erase(std::remove_if(marked.begin(), marked.end(),
                                    [this](const Desc& d) { return d.type == kind_; }),
                     marked.end());
    }
    // This flag is shared by the grids and is reset even when this one had no mark.
    data.hasAnAutoSelection.reset();
    // The button goes off only if this grid held the choice; otherwise it may be on for a choice
    // made elsewhere.
    if (selected) {
        selected.reset();
        if (auto delegate = payment()) delegate->setPayButtonEnabled(false);
    }
}

// With no mark of this kind, or a marked name absent from the list, it returns early and leaves
// the selection and the button as they were.
void PlaceholderGatewayGrid::applyAutoSelection() {
    KestrovaDataHandler& data = dataHandler();
    if (!data.autoSelectedGateways) return;
    const Desc* mark = nullptr;
    for (const Desc& d : *data.autoSelectedGateways) {
        // No break, so the last mark of the kind wins. The pointer stays valid because the marks
        // are not changed before its last use.
        if (d.type == kind_) mark = &d;
    }
    if (!mark) return;
    const std::vector<Desc> list = gateways();
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The last match wins here too: for names A, B, A and a mark A, position ends at 2.
        if (list[i].name == mark->name) position = i;
    }
    if (!position) return;
    data.hasAnAutoSelection = true;
    selected = list[*position];
    if (auto delegate = payment()) {
        delegate->setPayButtonEnabled(true);
        delegate->setSelectedGateway(selected);
    }
}

// An index past the end changes nothing: with 3 gateways, 2 is the last one taken.
bool PlaceholderGatewayGrid::select(std::size_t index) {
    const std::vector<Desc> list = gateways();
    if (index >= list.size()) return false;
    selected = list[index];
    if (auto delegate = payment()) {
        delegate->setPayButtonEnabled(true);
        delegate->setSelectedGateway(selected);
    }
    return true;
}

PlaceholderOtherCardsGrid::PlaceholderOtherCardsGrid()
    : grid("othercards", &KestrovaDataHandler::otherCardsGW) {}

PlaceholderMobileBankingPage::PlaceholderMobileBankingPage()
    : grid("mobilebanking", &KestrovaDataHandler::mobileBankingGW) {}

void PlaceholderMobileBankingPage::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    paymentHandler().paymentMethodMobileBankingDelegate = sharedAs<PlaceholderMobileBankingPage>();
}

PlaceholderNetBankingPage::PlaceholderNetBankingPage()
    : grid("internetbanking", &KestrovaDataHandler::internetBankingGW) {}

void PlaceholderNetBankingPage::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    paymentHandler().paymentMethodInternetBankingDelegate = sharedAs<PlaceholderNetBankingPage>();
}

// ---- The card page --------------------------------------------------------------------------------

void PlaceholderCardsPage::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    // Registering needs a shared pointer to the page, which does not exist yet in the constructor.
    auto self = sharedAs<PlaceholderCardsPage>();
    languageHandler().addDelegate(self);
    logoutHandler().logoutDelegate = self;
    paymentHandler().paymentMethodCardDelegate = self;
    paymentHandler().paymentMethodOtherCardDelegate = otherCards;
    // The first sub-view is card entry.
    visibleView = 2;
    if (auto delegate = payment()) {
        delegate->layoutHeader(dataHandler().existingUser);
        delegate->setPaymentMethod(PaymentMethod::CardPayment);
        delegate->setPayButtonEnabled(false);  // an empty form is not valid
    }
}

void PlaceholderCardsPage::showCardInputFromOtherCards() {
    calls.push_back("showCardInputFromOtherCards");
}

// Only the security code is emptied; the rest of the form stays, but it can't be paid with until
// the code is entered again.
void PlaceholderCardsPage::resetCvv() {
    calls.push_back("resetCvv");
    cardData.cvv = "";
    if (auto delegate = payment()) delegate->setPayButtonEnabled(false);
}

void PlaceholderCardsPage::resetCardInputForm() {
    calls.push_back("resetCardInputForm");
    // The values are matched by position, and the three flags are the text "false", not booleans.
    cardData = NewCardPaymentData{"", "", "", "", "false", "false", "false", "", "", ""};
    if (auto delegate = payment()) delegate->setPayButtonEnabled(false);
}

void PlaceholderCardsPage::reloadSavedCardList() { calls.push_back("reloadSavedCardList"); }

void PlaceholderCardsPage::didLogout() {
    calls.push_back("didLogout");
    visibleView = 2;
    if (auto delegate = payment()) {
        delegate->setPaymentMethod(PaymentMethod::CardPayment);
        // False is passed outright rather than read from the data handler, so the header does not
        // depend on whether the stored login state has been updated yet.
        delegate->layoutHeader(false);
    }
    cardData.save = "false";
}

void PlaceholderSavedCard::resetSavedCardSelection() {
    ++resets;
    data.card_cvv = "";
    data.cardindex = "";
    data.emi_tenure = "";
    data.emi_bank_id = "";
    if (auto delegate = payment()) delegate->setPayButtonEnabled(false);
}

// ---- Offers and support ---------------------------------------------------------------------------

std::vector<std::shared_ptr<DiscountList>> PlaceholderOffersScreen::offers() const {
    // Each level of the reply is optional, so a gap at any of them gives an empty list. The copy
    // shares its records with the reply.
    const auto& reply = dataHandler().offerListResponse;
    if (!reply || !reply->data || !reply->data->data || !reply->data->data->discountList) return {};
    return *reply->data->data->discountList;
}

bool PlaceholderOffersScreen::pick(std::size_t index) {
    const auto list = offers();
    if (index >= list.size()) return false;
    auto offer = list[index];
    auto self = sharedAs<PlaceholderOffersScreen>();
    // The closure owns both the screen and the offer, so they outlive the closing even if the
    // stored reply is replaced. The delegate is looked up only then, and one that has gone is
    // skipped.
    dismiss(true, [self, offer] {
        if (auto delegate = self->delegate.lock()) delegate->offersViewController(*self, offer);
    });
    // True says the row exists, not that the delegate has been told.
    return true;
}

// ---- Factories --------------------------------------------------------------------------------------

std::shared_ptr<platform::UIViewController> makeCardsPage() {
    return std::make_shared<PlaceholderCardsPage>();
}

std::shared_ptr<platform::UIViewController> makeMobileBankingPage() {
    return std::make_shared<MobilePaymentViewController>();
}

std::shared_ptr<platform::UIViewController> makeNetBankingPage() {
    return std::make_shared<NetBankingPaymentViewController>();
}

std::shared_ptr<platform::UIViewController> makeOffersScreen(
    std::weak_ptr<KestrovaOffersDelegate> delegate) {
    auto screen = std::make_shared<OffersViewController>();
    // Set before the screen is handed out, so it is in place before anything can be picked. The
    // pointer is weak: the caller must keep the delegate alive.
    screen->delegate = std::move(delegate);
    return screen;
}

std::shared_ptr<platform::UIViewController> makeSupportScreen() {
    return std::make_shared<SupportViewController>();
}

}  // namespace kestrova
