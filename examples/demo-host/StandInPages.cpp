/*
 * Makes a card page on each call and checks that it is no placeholder.
 */
#include "demo-host/StandInPages.h"

#include <memory>

#include "kestrova/flow/PlaceholderPages.h"

namespace demo {

bool cardScreenAvailable() {
    return !std::dynamic_pointer_cast<kestrova::PlaceholderCardsPage>(kestrova::makeCardsPage());
}

}  // namespace demo
