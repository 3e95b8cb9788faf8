#pragma once
// The one place that knows which of the payment screen's pages are still stand-ins: the card and
// offer paths need the real card page.

#include <cstddef>

namespace demo {

// Whether the payment screen's card page is the real card screen.
bool cardScreenAvailable();

}  // namespace demo
