#pragma once
// Test hooks of the core. Internal to the library; not for hosts. The one reset of everything the
// library keeps for the process is `resetLibraryForTesting()` (public/KestrovaTesting.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct CardsNoData;

// Every handler back to its first-use state: the data handler's values of the current payment,
// the navigation controller and colours, the delegate slots and the language listeners. What
// outlives the process (user defaults, keychain) lives in the data directory, not here.
void resetHandlersForTesting();

// One half of a stored pair (the customer's phone and session, the device's registration and key)
// laid out alone, as an earlier version or a damaged store may leave it; writing none removes it.
// The library stores the halves through the data handler's pair operations only.
void setUserPhoneForTesting(const std::optional<std::string>& value);
void setCustomerSessionForTesting(const std::optional<std::string>& value);
void setRegistrationIdForTesting(const std::optional<std::string>& value);
void setEncryptionKeyForTesting(const std::optional<std::string>& value);

// A customer the checkout knows by a login held for it alone (none kept in the stores), with
// `cards` as their saved cards.
void showCustomerForTesting(
    std::optional<std::vector<std::shared_ptr<CardsNoData>>> cards = std::nullopt,
    const std::string& session = "a login of this checkout");

// A check of the payment's result under way, as far as the screens and the gateway client see
// (the screens' turn begun, `uiHandler().checkingResult()`), with nothing asked nor shown: the
// checkout's gate becomes one whose check never answers.
void beginCheckForTesting();

// Empties the process-wide image cache.
void clearImageCacheForTesting();

// Downloads started and not yet finished on the main queue (tests wait for them; also declared
// beside `loadImage`).
std::size_t pendingImageLoadsForTesting();

}  // namespace kestrova
