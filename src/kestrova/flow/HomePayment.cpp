// The pay button's dispatch (a new card, a saved card, or a gateway's own page), the card
// replies, the information page and the end of a payment at the result page.

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/webkit/WKWebView.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"

namespace kestrova {

namespace {

// One frame at 60 Hz.
constexpr double kOneFrame = 1.0 / 60;

// A card's payment request goes into the checkout's ledger: the gateway may keep a not-paid word
// of it, which no page's request may take for its own.
void recordCardPayment(const std::string& action) {
    if (const auto gate = dataHandler().pageGate) gate->paymentSent(action);
}

}  // namespace

void KestrovaHomeViewController::payButtonTapped(platform::UIButton* sender) {
    (void)sender;
    // A payment that reached its result page, or whose result is being asked for, is settled:
    // another page would let the customer pay the same checkout a second time.
    if (!paymentMethod || resultPageReached_ || uiHandler().checkingResult()) return;
    // What this Pay opens next (a page, a card's request, the gateway asked first) goes to the
    // pages' server: no HEAD of the screen's takes a connection there from now on.
    stopKeepingConnectionWarm();
    KestrovaPaymentHandler& handlers = paymentHandler();
    // A card's request is a payment before any page: it passes the checkout's gate first, as
    // every payment page does when it is presented (a gateway's below among them).
    std::weak_ptr<KestrovaHomeViewController> weak = weakAs<KestrovaHomeViewController>();
    const auto gate = dataHandler().pageGate;
    const auto passGate = [&gate](std::function<void()> road) {
        if (gate) {
            gate->pass(std::move(road));
        } else {
            road();
        }
    };
    switch (*paymentMethod) {
        case PaymentMethod::CardPayment:
            passGate([weak] {
                if (auto screen = weak.lock()) screen->payWithNewCard();
            });
            break;
        case PaymentMethod::SavedCardPayment:
            passGate([weak] {
                if (auto screen = weak.lock()) screen->payWithSavedCard();
            });
            break;
        case PaymentMethod::MobileBanking:
            if (auto grid = handlers.paymentMethodMobileBankingDelegate.lock()) {
                payWithGateway(grid->getSelectedGateway());
            }
            break;
        case PaymentMethod::InternetBanking:
            if (auto grid = handlers.paymentMethodInternetBankingDelegate.lock()) {
                payWithGateway(grid->getSelectedGateway());
            }
            break;
        case PaymentMethod::OtherCards:
            if (auto grid = handlers.paymentMethodOtherCardDelegate.lock()) {
                payWithGateway(grid->getSelectedGateway());
            }
            break;
    }
}

void KestrovaHomeViewController::payWithNewCard() {
    auto card = paymentHandler().paymentMethodCardDelegate.lock();
    if (!card) return;
    cardPaymentData = card->getCardPaymentData();
    const NewCardPaymentData& d = cardPaymentData;
    const KestrovaDataHandler& data = dataHandler();
    // A guest pays as a guest: a login stored for another phone number is another customer's,
    // and the gateway would refuse the card with it once it no longer knows that login.
    const std::string token = data.customer() ? data.customer()->session : "";
    PayWithCardOrSavedCardRequestModel request(
        data.registrationId().value_or(""), data.encryptionKey().value_or(""), token,
        d.cardNumber.value_or(""), d.expiryDate, d.cvv,
        d.cardHolderName, d.save, data.loginSessionId().value_or(""), d.isEmi, d.emiTenure,
        d.emi_bank_id, d.offerId, d.isOffer, "1");
    // The card's number, expiry, name and CVV live only in the form and this record: the record
    // is dropped as soon as its request is made. The number, expiry and CVV go on with the
    // exchange to its reply alone, whose message is shown with nothing of them (the form keeps
    // no CVV once sent).
    const bool complete = isNotBlank(d.cardNumber) && isNotBlank(d.cardHolderName) &&
                          isNotBlank(d.cvv) && isNotBlank(d.expiryDate);
    std::vector<Secret> sent = cardSecrets(d);
    cardPaymentData = NewCardPaymentData();
    if (!complete) return;
    recordCardPayment("transact");
    auto self = sharedAs<KestrovaHomeViewController>();
    APIRequest::transact(
        request,
        [self, sent = std::move(sent)](std::shared_ptr<CardPaymentResponseModel> reply) {
            self->cardPaymentReplied(reply, sent);
        },
        [self](std::optional<std::string> message) {
            self->showToast(message.value_or(""), 40);
            self->keepConnectionWarm();  // no page: Pay may come again
        });
}

void KestrovaHomeViewController::payWithSavedCard() {
    auto saved = paymentHandler().paymentMethodSaveCardDelegate.lock();
    if (!saved) return;
    savedCardPaymentData = saved->savedCardPaymentData();
    const SavedCardPaymentData& d = savedCardPaymentData;
    const KestrovaDataHandler& data = dataHandler();
    // A missing stored value goes out as an empty text, as for a new card. The card is the known
    // customer's, paid with their login, kept or held by this checkout alone.
    PayWithCardOrSavedCardRequestModel request(
        data.registrationId().value_or(""), data.encryptionKey().value_or(""),
        data.customer() ? data.customer()->session : "", d.card_cvv, d.cardindex,
        data.loginSessionId().value_or(""), d.is_emi, d.emi_tenure, d.emi_bank_id, d.offer_id,
        d.is_offer, "1");
    // The CVV goes no further than the request, and its reply's message.
    NewCardPaymentData cvv;
    cvv.cvv = d.card_cvv;
    std::vector<Secret> sent = cardSecrets(cvv);
    savedCardPaymentData = SavedCardPaymentData();
    recordCardPayment("payment/card_index");
    auto self = sharedAs<KestrovaHomeViewController>();
    APIRequest::payWithSavedCard(
        request,
        [self, sent = std::move(sent)](std::shared_ptr<CardPaymentResponseModel> reply) {
            self->cardPaymentReplied(reply, sent, true);
        },
        [self](std::optional<std::string> message) {
            self->showToast(message.value_or(""), 40);
            self->keepConnectionWarm();  // no page: Pay may come again
        });
}

void KestrovaHomeViewController::payWithGateway(const std::optional<Desc>& gateway) {
    if (!gateway || !gateway->redirectGatewayURL) return;
    auto page = KestrovaWebViewController::withURLString(std::string(*gateway->redirectGatewayURL));
    page->delegate = weakAs<KestrovaHomeViewController>();
    presentWebPage(page);
}

void KestrovaHomeViewController::cardPaymentReplied(
    const std::shared_ptr<CardPaymentResponseModel>& reply, const std::vector<Secret>& sent,
    bool savedCard) {
    if (!reply) return;
    const std::optional<std::string>& status = reply->status;
    const bool accepted =
        savedCard ? (status == "success" || status == "SUCCESS")
                  : (status && platform::lowercased(*status) == "success");
    // A reply that comes after this payment's screens have closed opens nothing: the page would
    // land on whatever the library shows next.
    const auto root = viewIfLoaded();
    const bool shown = root && root->window();
    if (accepted && shown && reply->data && reply->data->url) {
        const std::string& url = *reply->data->url;
        auto page = reply->data->type == "moto" ? KestrovaWebViewController::withURLString(url)
                                                : KestrovaWebViewController::withHTMLString(url);
        page->delegate = weakAs<KestrovaHomeViewController>();
        presentWebPage(page);
    } else {
        keepConnectionWarm();  // no page: Pay may come again
    }
    showToast(shownToCustomer(reply->message.value_or(""), sent), 40);
}

void KestrovaHomeViewController::infoButtonTapped(platform::UIButton* sender) {
    (void)sender;
    const auto& reply = dataHandler().gwProcessResponse;
    presentWebPage(KestrovaWebViewController::withURLString(
        reply && reply->FAQContentHTML ? *reply->FAQContentHTML : ""));
}

void KestrovaHomeViewController::presentWebPage(
    const std::shared_ptr<KestrovaWebViewController>& page) {
    // Only pages that report to this screen can take a payment (the information page does not).
    if (page->delegate.lock()) {
        paymentPageOpened_ = true;
        stopKeepingConnectionWarm();
    }
    page->presentFromMainNavigation();
}

void KestrovaHomeViewController::showToast(const std::string& message, double bottomOffset) {
    kestrova::showToast(*this, message, bottomOffset);
}

void KestrovaHomeViewController::didReachResultPage(KestrovaWebViewController& controller,
                                                    std::optional<RedirectURLType> redirectURLType) {
    (void)redirectURLType;
    // One end per payment: a second page that reaches the result (or the same one again) is not
    // a second payment.
    if (resultPageReached_) return;
    resultPageReached_ = true;
    // The session is settled from here on; its countdown must not close the screens while the
    // transaction is being queried.
    invalidateSessionTimer();
    // The page takes no touch from here and closes. The check leaves a frame later (the page
    // drawn so), its loading stopped first, beside the page's close: it waits for no animation.
    if (const auto root = controller.viewIfLoaded()) root->setUserInteractionEnabled(false);
    controller.dismiss(true);
    std::weak_ptr<platform::WKWebView> web = controller.wkWebView;
    platform::DispatchQueue::main().asyncAfter(platform::DispatchTime::now() + kOneFrame, [web] {
        if (auto loading = web.lock()) loading->stopLoading();
        if (auto volq = dataHandler().volqObject) volq->transactionProcessCompleted();
    });
}

void KestrovaHomeViewController::endThroughTransactionQuery() {
    invalidateSessionTimer();
    if (auto volq = dataHandler().volqObject) volq->transactionProcessCompleted();
}

}  // namespace kestrova
