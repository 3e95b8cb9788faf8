/*
 * Puts the process-wide handlers and the image cache into a known state between tests. It works on
 * the objects the library itself uses, so a change made here shows at once in any code that asks
 * the same accessors.
 */
#include "kestrova/core/CoreTesting.h"

#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova {

void showCustomerForTesting(std::optional<std::vector<std::shared_ptr<CardsNoData>>> cards,
                            const std::string& session) {
    // An absent list stays distinct from an empty one, since the optional is handed on as it came.
    dataHandler().setCustomer(
        CheckoutCustomer{session, /*kept=*/false, nullptr, nullptr, std::move(cards)});
}

// A field added to a handler needs its own line here, or its value carries over into the next
// test.
void resetHandlersForTesting() {
    // Field by field: the handlers are not copyable.
    auto& data = dataHandler();
    data.integrationInformation.reset();
    data.emiInformation.reset();
    data.customerInformation.reset();
    data.shipmentInformation.reset();
    data.productInformation.reset();
    data.additionalInformation.reset();
    data.volqObject.reset();
    data.pageGate.reset();
    data.gwProcessResponse.reset();
    data.availableEMIResponse.reset();
    data.offerListResponse.reset();
    data.setCustomer(std::nullopt);
    platform::setStoreLogTag("");
    data.mobileBankingGW.reset();
    data.internetBankingGW.reset();
    data.otherCardsGW.reset();
    data.hasAnAutoSelection.reset();
    data.defaultTab.reset();
    data.autoSelectedGateways.reset();

    uiHandler().mainNavigationController.reset();
    uiHandler().libraryClosedWithoutResult = nullptr;
    uiHandler().colorStore = ColorStore();

    auto& payment = paymentHandler();
    payment.paymentDelegate.reset();
    payment.paymentMethodMobileBankingDelegate.reset();
    payment.paymentMethodInternetBankingDelegate.reset();
    payment.paymentMethodCardDelegate.reset();
    payment.paymentMethodOtherCardDelegate.reset();
    payment.paymentMethodSaveCardDelegate.reset();
    logoutHandler().logoutDelegate.reset();
    languageHandler().delegates.clear();
}

void clearImageCacheForTesting() {
    // Views keep their images, as the cache drops only its own references. A cached load still in
    // flight can store its image afterwards.
    imageCache().removeAllObjects();
}

}  // namespace kestrova
