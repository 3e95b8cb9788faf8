#include "demo-host/StandInPages.h"

#include <memory>

#include "kestrova/flow/PlaceholderPages.h"

namespace demo {

bool cardScreenAvailable() {
    return !std::dynamic_pointer_cast<kestrova::PlaceholderCardsPage>(kestrova::makeCardsPage());
}

bool offersScreenAvailable() {
    return !std::dynamic_pointer_cast<kestrova::PlaceholderOffersScreen>(kestrova::makeOffersScreen({}));
}

}  // namespace demo
