// Offers, customer care and logout on the payment screen, and the applying and removing of an
// offer with its amount on the pay button.

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/info/SupportViewController.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

namespace kestrova {

namespace {

void postLater(const std::string& name) {
    platform::DispatchQueue::main().async(
        [name] { platform::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

void KestrovaHomeViewController::offerButtonTapped(platform::UIButton* sender) {
    (void)sender;
    if (auto navigation = navigationController()) {
        auto offers = std::make_shared<OffersViewController>();
        offers->delegate = weakAs<KestrovaHomeViewController>();
        navigation->present(offers, true);
    }
}

void KestrovaHomeViewController::customerCareButtonTapped(platform::UIButton* sender) {
    (void)sender;
    if (auto navigation = navigationController()) {
        navigation->present(std::make_shared<SupportViewController>(), true);
    }
}

void KestrovaHomeViewController::offersViewController(OffersViewController& controller,
                                                      const std::shared_ptr<DiscountList>& didSelect) {
    (void)controller;
    if (!didSelect) return;
    auto delegate = paymentHandler().paymentDelegate.lock();
    if (isNotBlank(didSelect->redirectGwPath)) {
        auto page = KestrovaWebViewController::withURLString(*didSelect->redirectGwPath);
        page->delegate = weakAs<KestrovaHomeViewController>();
        presentWebPage(page);
        // A saved card chosen with its row's offer would pay without it once the offer goes,
        // while its row still shows it: the choice goes with the offer, and choosing the card
        // again applies it again. (Another method's choice stands.)
        if (auto saved = paymentHandler().paymentMethodSaveCardDelegate.lock();
            saved && selectedOffer && paymentMethod == PaymentMethod::SavedCardPayment) {
            saved->resetSavedCardSelection();
        }
        if (selectedOffer && delegate) delegate->removeOffer();
        return;
    }
    // A chosen offer starts the card's entry afresh: the saved card chosen goes (with the offer
    // it applied, before the chosen one stands), then the typed card.
    if (auto saved = paymentHandler().paymentMethodSaveCardDelegate.lock()) {
        saved->resetSavedCardSelection();
    }
    // Over the other-card grid the grid's choice goes as well, and its gateway's amounts with
    // its mark: what the customer chooses next decides them.
    if (paymentMethod == PaymentMethod::OtherCards) {
        if (auto grid = paymentHandler().paymentMethodOtherCardDelegate.lock()) {
            grid->clearSelection();
        }
        setSelectedGateway(std::nullopt);
    }
    if (delegate) delegate->applyOffer(didSelect);
    const auto& pager = pagerScroll();
    pager->scrollRectToVisible({0, 0, pager->frame().width(), pager->frame().height()}, true);
    if (auto card = paymentHandler().paymentMethodCardDelegate.lock()) card->resetCardInputForm();
}

void KestrovaHomeViewController::fadePayTitle(const std::string& amount) {
    auto self = sharedAs<KestrovaHomeViewController>();
    const std::string title = localized(payText) + " " + amount;
    platform::UIView::transition(buttonPay(), 0.6,
                                 platform::UIViewAnimationOptions::transitionCrossDissolve,
                                 [self, title] {
                                     self->buttonPay()->setTitle(title,
                                                                 platform::UIControl::State::normal);
                                 });
}

void KestrovaHomeViewController::applyOffer(const std::shared_ptr<DiscountList>& offer) {
    selectedOffer = offer;
    postLater(K::NotificationKey::offerSelected);
    // The offer's amount on a card page; a gateway of another tab keeps its own.
    fadePayTitle(payableAmount());
}

void KestrovaHomeViewController::removeOffer() {
    selectedOffer.reset();
    postLater(K::NotificationKey::offerDeselected);
    // Back to the amount that applies now: the selected gateway's, else the session's.
    fadePayTitle(payableAmount());
}

void KestrovaHomeViewController::logoutTap(platform::UIButton* sender) {
    (void)sender;
    dismissKeyboard();
    const KestrovaDataHandler& data = dataHandler();
    const auto registrationId = data.registrationId();
    const auto encryptionKey = data.encryptionKey();
    const auto customerSession = data.customer() ? std::optional(data.customer()->session)
                                                 : std::nullopt;
    if (!registrationId || !encryptionKey || !customerSession) return;
    VerifyOTPandLoginandLogoutRequestModel request(*registrationId, *encryptionKey,
                                                   *customerSession, "1");
    auto self = sharedAs<KestrovaHomeViewController>();
    APIRequest::logoff(
        request,
        [self](std::shared_ptr<LogoutResponseModel> reply) {
            // A logout refused because the gateway no longer knows the login has dropped it
            // already (the gateway client did, and this screen heard of it): the customer is
            // logged out either way.
            if (reply && reply->status == "SUCCESS") self->customerLoggedOut();
            self->showToast(shownToCustomer(reply && reply->message ? *reply->message : ""), 40);
        },
        [self](std::optional<std::string> message) {
            self->showToast(message.value_or(""), 40);
        });
}

void KestrovaHomeViewController::customerLoggedOut() {
    userStack->setHidden(true);
    segmentControl()->setSelectedSegmentIndex(0);
    const auto& pager = pagerScroll();
    pager->scrollRectToVisible({0, 0, pager->frame().width(), pager->frame().height()}, true);
    Util::clearCustomerSession();
    if (auto card = logoutHandler().logoutDelegate.lock()) card->didLogout();
    // The saved cards or the other-card grid went with the customer (their choice with them):
    // leaving the card page from now on leaves the card form, whose CVV then goes.
    if (previousPaymentMethod == PaymentMethod::SavedCardPayment ||
        previousPaymentMethod == PaymentMethod::OtherCards) {
        previousPaymentMethod = PaymentMethod::CardPayment;
    }
}

}  // namespace kestrova
