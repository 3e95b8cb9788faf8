#pragma once
// The one place that knows which of the payment screen's pages are still stand-ins: a stand-in
// grid shows no tiles, so the customer's choice of a gateway goes through its grid; the card and
// offers paths need the real screens.

#include <cstddef>

namespace demo {

// Chooses gateway `index` of tab 1 (mobile banking) or 2 (internet banking) on a stand-in grid;
// false when the page is not a stand-in or has no such gateway.
bool chooseOnStandInGrid(int tab, std::size_t index);
// Whether the payment screen's card page is the real card screen.
bool cardScreenAvailable();
// Whether the payment screen's offers button opens the real offers screen.
bool offersScreenAvailable();

}  // namespace demo
