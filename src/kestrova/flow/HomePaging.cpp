// Paging between the payment tabs: a tab change scrolls the pager and enters the tab's page at
// once; a swipe's end of scrolling enters the page it settles on. Entering a page makes it report
// its payment method (and a grid apply its automatic choice), then clears the choice made under
// the method that was left, and applies the entered grid's automatic choice again after that
// clearing. A swipe that settles back on the page shown, or a tap on its own tab, is no choice of
// the customer's: it leaves a tile chosen on that page as it is.

#include <algorithm>
#include <cmath>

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

// The gateway grid that `page` shows: the grid of page 1 or 2, or on the card page the other-card
// grid while the card screen shows it; none on the card page's other views.
std::shared_ptr<PaymentMethodGatewayGridDelegate> gridShownOn(int page) {
    KestrovaPaymentHandler& handlers = paymentHandler();
    if (page == 1) return handlers.paymentMethodMobileBankingDelegate.lock();
    if (page == 2) return handlers.paymentMethodInternetBankingDelegate.lock();
    auto card = handlers.paymentMethodCardDelegate.lock();
    if (card && card->getVisibleView() == kOtherCards)
        return handlers.paymentMethodOtherCardDelegate.lock();
    return nullptr;
}

}  // namespace

void KestrovaHomeViewController::chnageFrame(platform::UISegmentedControl* sender) {
    dismissKeyboard();
    const auto& pager = pagerScroll();
    platform::CGRect target = pager->frame();
    const int index = sender ? sender->selectedSegmentIndex() : 0;
    target.origin.x = target.width() * index;
    target.origin.y = 0;
    pager->scrollRectToVisible(target, true);
    // The tab's page is entered when the tab is chosen, not when its scrolling ends: from the tap
    // on, what the pay button pays by is what the tab shows (a tile chosen on the page and Pay
    // tapped within the scrolling's time pay by that tile, not by the page left). The scrolling's
    // end then finds that page shown already.
    if (index != pageShown_) enterPage(index);
}

void KestrovaHomeViewController::scrollViewDidEndScrollingAnimation(platform::UIScrollView& scrollView) {
    pageChanged(scrollView);
}

void KestrovaHomeViewController::scrollViewDidEndDecelerating(platform::UIScrollView& scrollView) {
    pageChanged(scrollView);
}

void KestrovaHomeViewController::pageChanged(platform::UIScrollView& scrollView) {
    dismissKeyboard();
    if (&scrollView != pagerScroll().get()) return;
    const int page = pageAt(scrollView.contentOffset().x, scrollView.frame().width());
    if (page == pageShown_) {
        // Back where it was (half a swipe, or the end of a tab's scrolling onto the page it
        // entered). Entered again, the page's automatic choice would take the place of the tile
        // the customer chose there, and Pay would pay another gateway than the one they picked:
        // a page with a chosen tile stays as it is. One without (a grid whose automatic choice
        // was not on screen yet) is entered as at any settling.
        auto grid = gridShownOn(page);
        if (grid && grid->getSelectedGateway()) {
            segmentControl()->setSelectedSegmentIndex(page);
            return;
        }
    }
    enterPage(page);
}

void KestrovaHomeViewController::enterPage(int page) {
    pageShown_ = page;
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
