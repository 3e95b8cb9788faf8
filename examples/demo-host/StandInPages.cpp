#include "demo-host/StandInPages.h"

#include <memory>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/flow/PlaceholderPages.h"

namespace demo {

bool chooseOnStandInGrid(int tab, std::size_t index) {
    kestrova::KestrovaPaymentHandler& handlers = kestrova::paymentHandler();
    if (tab == 1) {
        auto page = std::dynamic_pointer_cast<kestrova::PlaceholderMobileBankingPage>(
            handlers.paymentMethodMobileBankingDelegate.lock());
        return page && page->grid.select(index);
    }
    if (tab == 2) {
        auto page = std::dynamic_pointer_cast<kestrova::PlaceholderNetBankingPage>(
            handlers.paymentMethodInternetBankingDelegate.lock());
        return page && page->grid.select(index);
    }
    return false;
}

bool cardScreenAvailable() {
    return !std::dynamic_pointer_cast<kestrova::PlaceholderCardsPage>(kestrova::makeCardsPage());
}

bool offersScreenAvailable() {
    return !std::dynamic_pointer_cast<kestrova::PlaceholderOffersScreen>(kestrova::makeOffersScreen({}));
}

}  // namespace demo
