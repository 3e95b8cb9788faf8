#include "kestrova/core/KestrovaHandlers.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Util.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

using platform::Keychain;
using platform::UserDefaults;

using platform::StoreWriter;

std::optional<std::string> readDefaults(const std::string& key) {
    return UserDefaults::standard().stringForKey(key);
}

// A value too large to store is refused by the store itself (logged, its key removed, and the
// group it belongs to voided); nothing else refuses a user-defaults value.
void writeDefaults(const std::string& key, const std::optional<std::string>& value) {
    auto& defaults = UserDefaults::standard();
    if (value) {
        defaults.set(*value, key);
    } else {
        defaults.removeObject(key);
    }
}

// `key` changed in the keychain to `value` (none: removed), every status acted on: a refusal of
// the store's own (the load, a size, the keychain's refusal) is said by the store; a status that
// answers this caller alone (an item added or removed meanwhile by another thread) is said here.
// Either refuses the group the change is made in, whose end is the caller's answer.
void keychainChange(const std::string& key, const std::optional<std::string>& value) {
    using Status = Keychain::Status;
    auto& keychain = Keychain::shared();
    Status status = value ? keychain.update(key, *value) : keychain.remove(key);
    if (value && status == Status::ItemNotFound) status = keychain.add(key, *value);
    if (status == Status::DuplicateItem || status == Status::ItemNotFound) {
        StoreWriter::refuse(key, "was changed by another thread meanwhile");
    }
}

// The three credentials were kept in the user-defaults store by earlier installations. A value
// found there is moved into the keychain; the old entry goes only once the keychain holds it, so
// a refused keychain write loses nothing.
std::optional<std::string> readKeychain(const std::string& key) {
    if (auto value = Keychain::shared().read(key)) return value;
    std::optional<std::string> legacy = readDefaults(key);
    if (!legacy) return legacy;
    keychainChange(key, legacy);
    if (Keychain::shared().read(key) == legacy) UserDefaults::standard().removeObject(key);
    return legacy;
}

// Any entry of an earlier installation is superseded by the write, whether or not the keychain
// takes it: kept, it would be served again as a credential that was replaced or forgotten (a
// logged-out customer's session, a device id of the other run mode).
void writeKeychain(const std::string& key, const std::optional<std::string>& value) {
    UserDefaults::standard().removeObject(key);
    keychainChange(key, value);
}

// An earlier version kept the stores in two files and tied each keychain half of a pair to the
// other half (the phone number in the user defaults, the run mode likewise) by a companion value
// naming it. Its files are imported once: a half whose companion is missing or names another
// half is dropped there (the customer logs in again, the device registers again), never sealed.
const std::string kSessionPhone = "CustomerSessionPhone";
const std::string kRegistrationRunMode = "RegistrationIdRunMode";

std::string companionOf(const platform::StoreContent& defaults, const std::string& key,
                        bool runMode) {
    auto it = defaults.find(key);
    if (it == defaults.end()) return {};
    if (!runMode) {
        const std::string* text = std::get_if<std::string>(&it->second);
        return text ? "=" + *text : std::string("=?");
    }
    bool test = false;
    if (const bool* b = std::get_if<bool>(&it->second)) test = *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&it->second)) test = *i != 0;
    return test ? "=test" : "=live";
}

void keepAgreeingPairs(platform::StoreContents& contents) {
    auto& defaults = contents[static_cast<std::size_t>(platform::StoreKind::defaults)];
    auto& keychain = contents[static_cast<std::size_t>(platform::StoreKind::keychain)];
    const auto agrees = [&](const std::string& companionKey, const std::string& expected) {
        auto it = keychain.find(companionKey);
        const std::string* stored =
            it == keychain.end() ? nullptr : std::get_if<std::string>(&it->second);
        return stored && *stored == expected;
    };
    const auto drop = [&](const std::vector<std::string>& keys, const char* what) {
        bool any = false;
        for (const auto& key : keys) any = keychain.erase(key) != 0 || any;
        if (any) {
            std::fprintf(stderr,
                         "Kestrova: the earlier version's stored %s does not provably belong "
                         "with its other half; it is dropped\n",
                         what);
        }
    };
    if (!agrees(kSessionPhone, companionOf(defaults, K::UserDefaultsKey::userPhone, false))) {
        drop({K::UserDefaultsKey::customerSession}, "customer session");
    }
    if (!agrees(kRegistrationRunMode,
                companionOf(defaults, K::UserDefaultsKey::previousRunMode, true))) {
        drop({K::UserDefaultsKey::registrationId, K::UserDefaultsKey::encryptionKey},
             "device registration");
    }
    keychain.erase(kSessionPhone);
    keychain.erase(kRegistrationRunMode);
}

bool checkoutOnScreen() { return uiHandler().checkoutOnScreen(); }

// Set before any store is read: the handlers are the library's way to the stores.
[[maybe_unused]] const bool storeRulesSet = (StoreWriter::shared().setImportRule(keepAgreeingPairs),
                                             StoreWriter::shared().setDirectoryInUse(checkoutOnScreen),
                                             true);

}  // namespace

std::optional<std::string> KestrovaDataHandler::sessionKey() const {
    return readDefaults(K::UserDefaultsKey::sessionKey);
}
void KestrovaDataHandler::setSessionKey(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::sessionKey, value);
}

std::optional<std::string> KestrovaDataHandler::registrationId() const {
    return readKeychain(K::UserDefaultsKey::registrationId);
}

std::optional<std::string> KestrovaDataHandler::encryptionKey() const {
    return readKeychain(K::UserDefaultsKey::encryptionKey);
}

// Each pair is changed in one group: its end, which says whether every half was taken, is the
// answer (a refused half voids the pair, with a line).
bool KestrovaDataHandler::setRunMode(bool testMode) {
    const std::string& key = K::UserDefaultsKey::previousRunMode;
    auto& defaults = UserDefaults::standard();
    StoreWriter::Together group;  // the mode and its registration: both or neither
    const auto stored = defaults.objectForKey(key);
    // A registration belongs to one run mode: one made in the other mode, or in a mode not known
    // (the stores not loaded), is forgotten, and the splash screen registers the device anew.
    if (group.refused() || (stored && defaults.boolForKey(key) != testMode)) {
        writeKeychain(K::UserDefaultsKey::registrationId, std::nullopt);
        writeKeychain(K::UserDefaultsKey::encryptionKey, std::nullopt);
    }
    defaults.set(testMode, key);
    return group.end();
}

bool KestrovaDataHandler::storeRegistration(const std::optional<std::string>& registration,
                                            const std::optional<std::string>& key) {
    StoreWriter::Together group;  // a registration never sits on disk beside another one's key
    writeKeychain(K::UserDefaultsKey::registrationId, registration);
    writeKeychain(K::UserDefaultsKey::encryptionKey, key);
    return group.end();
}

bool KestrovaDataHandler::storeLogin(const std::optional<std::string>& phone,
                                     const std::optional<std::string>& session) {
    StoreWriter::Together group;  // a session is never stored beside another customer's phone
    writeDefaults(K::UserDefaultsKey::userPhone, phone);
    writeKeychain(K::UserDefaultsKey::customerSession, session);
    return group.end();
}

void KestrovaDataHandler::forgetLogin() {
    // Kept or voided, the pair is gone (a refused removal voids it, which removes it, and the
    // store says so): either answer is the logout's end.
    [[maybe_unused]] const bool removedAsAsked = storeLogin(std::nullopt, std::nullopt);
}

std::optional<std::string> KestrovaDataHandler::userPhone() const {
    return readDefaults(K::UserDefaultsKey::userPhone);
}

// The customer's session belongs to the phone number it was stored with.
std::optional<std::string> KestrovaDataHandler::customerSession() const {
    return readKeychain(K::UserDefaultsKey::customerSession);
}

// A kept login is the customer's only while the stores hold it: whatever took it from them (a
// new or emptied folder, a logout, a sign-out, a pair voided) takes it from the screens at their
// next read, and nothing of it is kept beside them.
const CheckoutCustomer* KestrovaDataHandler::customer() const {
    if (customer_ && customer_->kept && customerSession().value_or("") != customer_->session) {
        customer_.reset();
    }
    return customer_ ? &*customer_ : nullptr;
}

void KestrovaDataHandler::setCustomer(std::optional<CheckoutCustomer> known) {
    customer_ = std::move(known);
}

std::vector<std::shared_ptr<CardsNoData>>* KestrovaDataHandler::cardsArray() const {
    const CheckoutCustomer* known = customer();
    return known && known->cards ? &customer_->cards.value() : nullptr;
}

std::optional<std::string> KestrovaDataHandler::currentLogin() const {
    if (const CheckoutCustomer* known = customer()) return known->session;
    return customerSession();
}

std::optional<std::string> KestrovaDataHandler::loginSessionId() const {
    return readDefaults(K::UserDefaultsKey::customerName);
}
void KestrovaDataHandler::setLoginSessionId(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::customerName, value);
}

std::vector<Secret> KestrovaDataHandler::keptSecrets() const {
    std::vector<Secret> secrets;
    // Before the stores are read nothing of them is known (and a read says so on the line).
    const bool loaded = platform::StoreWriter::shared().loaded();
    for (const SecretKind& kind : secretKinds()) {
        const auto keep = [&](std::optional<std::string> value) {
            if (value && !value->empty()) secrets.push_back({std::move(*value), &kind});
        };
        switch (kind.kept) {
            case SecretKept::no:
                break;
            case SecretKept::storePassword:
                if (integrationInformation) keep(integrationInformation->storePassword);
                break;
            case SecretKept::customerLogin:
                // The checkout's own login, kept or not (one the device could not keep is held
                // here alone).
                if (customer_) keep(customer_->session);
                break;
            case SecretKept::defaults:
                if (loaded) keep(readDefaults(std::string(kind.keptKey)));
                break;
            case SecretKept::keychain:
                if (!loaded) break;
                keep(Keychain::shared().read(std::string(kind.keptKey)));
                keep(readDefaults(std::string(kind.keptKey)));  // an earlier installation's
                break;
            case SecretKept::customerPhone:
                if (customerInformation) keep(customerInformation->customerPhone);
                break;
            case SecretKept::customerEmail:
                if (customerInformation) keep(customerInformation->customerEmail);
                break;
        }
    }
    return secrets;
}

std::optional<std::string> KestrovaDataHandler::customerDisplayName() const {
    return readDefaults(K::UserDefaultsKey::loginTrxSession);
}
void KestrovaDataHandler::setCustomerDisplayName(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::loginTrxSession, value);
}

void KestrovaPaymentHandler::updateEligibleOffers(
    const std::vector<std::shared_ptr<CardsNoData>>& cards) {
    const auto offers = dataHandler().offerListResponse;
    if (!offers) return;
    // One pass over the offers, then one look-up per card: the cards that share a prefix hold the
    // one list of its offers, not copies of it.
    const auto byBin = offers->offersByBin();
    for (const auto& card : cards) {
        if (!card) continue;
        const auto found = byBin.find(savedCardBin(card->cardNo.value_or("")));
        if (found == byBin.end()) {
            card->eligibleOffers.reset();
        } else {
            card->eligibleOffers = found->second;
        }
    }
}

void KestrovaLanguageHandler::addDelegate(const std::shared_ptr<KestrovaLanguageDelegate>& delegate) {
    delegates.push_back(delegate);
}

Language KestrovaLanguageHandler::currentLanguage() const {
    // Before the stores are loaded the customer's choice is not known: only the failure of a start
    // whose disk did not answer shows a text then, in the default language. No request is made
    // before the load (its "lang" is the customer's choice).
    if (!platform::StoreWriter::shared().loaded()) return Language::English;
    auto& defaults = UserDefaults::standard();
    if (!defaults.objectForKey(K::UserDefaultsKey::activeLanguageIndex)) return Language::English;
    return languageWithIndex(defaults.integerForKey(K::UserDefaultsKey::activeLanguageIndex));
}

void KestrovaLanguageHandler::setLanguage(Language language) {
    auto& defaults = UserDefaults::standard();
    defaults.set(static_cast<std::int64_t>(index(language)), K::UserDefaultsKey::activeLanguageIndex);
    const auto listeners = delegates;
    for (const auto& weak : listeners) {
        if (auto listener = weak.lock()) listener->languageChanged(language);
    }
}

KestrovaDataHandler& dataHandler() {
    static KestrovaDataHandler* handler = new KestrovaDataHandler();
    return *handler;
}

void KestrovaUIHandler::closeLibraryWithoutResult(bool animated, std::function<void()> completion) {
    // Told before the dismissal: a result signal arriving while the screens slide away belongs to
    // no payment any more.
    if (auto closed = std::exchange(libraryClosedWithoutResult, nullptr)) closed();
    const auto presenter =
        mainNavigationController ? mainNavigationController->presentingViewController() : nullptr;
    if (const auto& gate = dataHandler().pageGate) gate->checkoutEnded();
    clearOverlays();
    auto closed = [closing = mainNavigationController, completion = std::move(completion)] {
        // A toast or loader shown while the screens slid away goes with them too.
        clearOverlays();
        if (completion) completion();
        uiHandler().releaseScreens(closing);
    };
    if (presenter) {
        presenter->dismiss(animated, std::move(closed));
    } else {
        platform::DispatchQueue::main().async(std::move(closed));
    }
}

bool KestrovaUIHandler::checkingResult() const {
    const auto& gate = dataHandler().pageGate;
    return gate && gate->checking();
}

void KestrovaUIHandler::beginCheck() {
    ++screensTurn;
    // The keyboard goes down with the pages it served: nothing is typed under the check's overlay,
    // and none stays over the host's screen after the end.
    if (auto window = platform::UIApplication::shared().keyWindow()) window->endEditing(true);
}

void KestrovaUIHandler::clearOverlays() {
    ++uiHandler().screensTurn;
    const auto loader = QelLoader::shared();
    loader->statusText.reset();
    loader->hideLoader();
    removeToasts();
}

bool KestrovaUIHandler::checkoutOnScreen() const {
    const auto view = mainNavigationController ? mainNavigationController->viewIfLoaded() : nullptr;
    return view && view->window();
}

void KestrovaUIHandler::releaseScreens(
    const std::shared_ptr<platform::UINavigationController>& closed) {
    if (closed && mainNavigationController == closed) {
        mainNavigationController.reset();
        // The customer the checkout knew ends with it: the next one finds a kept login in the
        // stores, and a login the device could not keep is gone. The stores' lines name no
        // order any more.
        dataHandler().setCustomer(std::nullopt);
        platform::setStoreLogTag("");
    }
}

KestrovaUIHandler& uiHandler() {
    static KestrovaUIHandler* handler = new KestrovaUIHandler();
    return *handler;
}

KestrovaPaymentHandler& paymentHandler() {
    static KestrovaPaymentHandler* handler = new KestrovaPaymentHandler();
    return *handler;
}

KestrovaLogoutHandler& logoutHandler() {
    static KestrovaLogoutHandler* handler = new KestrovaLogoutHandler();
    return *handler;
}

KestrovaLanguageHandler& languageHandler() {
    static KestrovaLanguageHandler* handler = new KestrovaLanguageHandler();
    return *handler;
}

// One half of a stored pair laid out alone (core/CoreTesting.h): the library itself stores the
// halves together only.
void setUserPhoneForTesting(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::userPhone, value);
}
void setCustomerSessionForTesting(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::customerSession, value);
}
void setRegistrationIdForTesting(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::registrationId, value);
}
void setEncryptionKeyForTesting(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::encryptionKey, value);
}

}  // namespace kestrova
