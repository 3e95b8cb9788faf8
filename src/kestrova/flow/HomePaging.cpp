// Paging between the payment tabs: a tab change scrolls the pager and enters the tab's page at
// once; a swipe's end of scrolling enters the page it settles on. Entering a page makes it report
// its payment method (and a grid apply its automatic choice), then clears the choice made under
// the method that was left, and applies the entered grid's automatic choice again after that
// clearing.

#include <algorithm>
#include <cmath>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"

namespace kestrova {

namespace {

constexpr int kCardForm = 2;       // CARD_INPUT_VIEW
constexpr int kSavedCardList = 6;  // CARD_LISTVIEW
constexpr int kOtherCards = 7;     // OTHER_CARD_VIEW

// The page nearest the offset, a half-way offset counting for the later page, kept to the three
// pages (a zero-width pager counts as the first page).
int pageAt(double offsetX, double width) {
    if (!(width > 0)) return 0;
    const double page = std::floor((offsetX - width / 2) / width) + 1;
    if (!(page > 0)) return 0;
    return static_cast<int>(std::min(page, 2.0));
}

}  // namespace

void KestrovaHomeViewController::chnageFrame(platform::UISegmentedControl* sender) {
    dismissKeyboard();
    const auto& pager = pagerScroll();
    platform::CGRect target = pager->frame();
    const int index = sender ? sender->selectedSegmentIndex() : 0;
    target.origin.x = target.width() * index;
    target.origin.y = 0;
    const int shown = pageAt(pager->contentOffset().x, pager->frame().width());
    pager->scrollRectToVisible(target, true);
    if (index == shown) return;
    // The tab's page is entered when the tab is chosen, not when its scrolling ends: from the tap
    // on, what the pay button pays by is what the tab shows (a tile chosen on the page and Pay
    // tapped within the scrolling's time pay by that tile, not by the page left).
    pageEnteredAhead_ = index;
    enterPage(index);
}

void KestrovaHomeViewController::scrollViewDidEndScrollingAnimation(platform::UIScrollView& scrollView) {
    // The end of a tab's scrolling onto the page it entered: done already, and done again it would
    // take back a tile the customer chose meanwhile for the page's automatic choice.
    const auto ahead = std::exchange(pageEnteredAhead_, std::nullopt);
    if (&scrollView == pagerScroll().get() && ahead &&
        *ahead == pageAt(scrollView.contentOffset().x, scrollView.frame().width()))
        return;
    pageChanged(scrollView);
}

void KestrovaHomeViewController::scrollViewDidEndDecelerating(platform::UIScrollView& scrollView) {
    pageChanged(scrollView);
}

void KestrovaHomeViewController::pageChanged(platform::UIScrollView& scrollView) {
    dismissKeyboard();
    if (&scrollView != pagerScroll().get()) return;
    enterPage(pageAt(scrollView.contentOffset().x, scrollView.frame().width()));
}

void KestrovaHomeViewController::enterPage(int page) {
    segmentControl()->setSelectedSegmentIndex(page);

    KestrovaPaymentHandler& handlers = paymentHandler();
    auto delegate = handlers.paymentDelegate.lock();
    auto report = [&delegate](PaymentMethod method) {
        if (delegate) delegate->setPaymentMethod(method);
    };
    // The grid of the page entered, which applies its automatic choice.
    std::shared_ptr<PaymentMethodGatewayGridDelegate> entered;
    if (page == 0) {
        auto card = handlers.paymentMethodCardDelegate.lock();
        if (card && card->getVisibleView() == kSavedCardList) {
            report(PaymentMethod::SavedCardPayment);
        } else if (card && card->getVisibleView() == kOtherCards) {
            report(PaymentMethod::OtherCards);
            entered = handlers.paymentMethodOtherCardDelegate.lock();
        } else {
            report(PaymentMethod::CardPayment);
        }
    } else if (page == 1) {
        report(PaymentMethod::MobileBanking);
        entered = handlers.paymentMethodMobileBankingDelegate.lock();
    } else {
        report(PaymentMethod::InternetBanking);
        entered = handlers.paymentMethodInternetBankingDelegate.lock();
    }
    if (entered) entered->applyAutoSelection();

    if (previousPaymentMethod && paymentMethod && *previousPaymentMethod != *paymentMethod) {
        switch (*previousPaymentMethod) {
            case PaymentMethod::MobileBanking:
                if (auto grid = handlers.paymentMethodMobileBankingDelegate.lock()) grid->clearSelection();
                break;
            case PaymentMethod::InternetBanking:
                if (auto grid = handlers.paymentMethodInternetBankingDelegate.lock()) grid->clearSelection();
                break;
            case PaymentMethod::OtherCards:
                if (auto grid = handlers.paymentMethodOtherCardDelegate.lock()) grid->clearSelection();
                break;
            case PaymentMethod::SavedCardPayment:
                if (auto card = handlers.paymentMethodCardDelegate.lock()) card->reloadSavedCardList();
                if (auto saved = handlers.paymentMethodSaveCardDelegate.lock()) {
                    saved->resetSavedCardSelection();
                }
                break;
            case PaymentMethod::CardPayment:
                if (auto card = handlers.paymentMethodCardDelegate.lock()) card->resetCvv();
                break;
        }
        setSelectedGateway(std::nullopt);
        // Clearing the page left turns Pay off and drops the gateway while the entered grid
        // keeps its automatic choice marked: applied once more, the marked tile, the gateway,
        // the amounts and Pay agree again.
        if (entered) entered->applyAutoSelection();
        // Likewise the card form keeps the card typed on it: Pay shows that card's gateway.
        if (auto card = handlers.paymentMethodCardDelegate.lock();
            page == 0 && card && card->getVisibleView() == kCardForm) {
            card->showTypedCardOnPayButton();
        }
    }
    // The amount of the page entered: a card offer's only on a card page, also when no earlier
    // page reported a method for the clearing above to follow.
    setPayButtonTitle(localized(payText) + " " + payableAmount(),
                      platform::UIControl::State::normal);
    previousPaymentMethod = paymentMethod;
}

}  // namespace kestrova
