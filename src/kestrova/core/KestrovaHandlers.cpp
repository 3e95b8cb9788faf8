#include "kestrova/core/KestrovaHandlers.h"

#include <utility>

#include "kestrova/core/K.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/Device.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/Keychain.h"
#include "kestrova/platform/foundation/StoreWriter.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/UserDefaults.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {

namespace {

using platform::Keychain;
using platform::UserDefaults;

std::optional<std::string> readDefaults(const std::string& key) {
    return UserDefaults::standard().stringForKey(key);
}

void writeDefaults(const std::string& key, const std::optional<std::string>& value) {
    auto& defaults = UserDefaults::standard();
    if (value) {
        defaults.set(*value, key);
        defaults.synchronize();
    } else {
        defaults.removeObject(key);
    }
}

bool keychainStore(const std::string& key, const std::string& value) {
    auto& keychain = Keychain::shared();
    Keychain::Status status = keychain.update(key, value);
    if (status == Keychain::Status::ItemNotFound) status = keychain.add(key, value);
    return status == Keychain::Status::Success;
}

// The three credentials were kept in the user-defaults store by earlier installations. A value
// found there is moved into the keychain; the old entry goes only once the keychain holds it, so
// a refused keychain write loses nothing.
std::optional<std::string> readKeychain(const std::string& key) {
    if (auto value = Keychain::shared().read(key)) return value;
    std::optional<std::string> legacy = readDefaults(key);
    if (legacy && keychainStore(key, *legacy)) UserDefaults::standard().removeObject(key);
    return legacy;
}

void writeKeychain(const std::string& key, const std::optional<std::string>& value) {
    // Any entry of an earlier installation is superseded by the write, whether or not the keychain
    // takes it: kept, it would be served again as a credential that was replaced or forgotten
    // (a logged-out customer's session, a device id of the other run mode).
    UserDefaults::standard().removeObject(key);
    if (value) {
        keychainStore(key, *value);
    } else {
        Keychain::shared().remove(key);
    }
}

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
void KestrovaDataHandler::setRegistrationId(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::registrationId, value);
}

std::optional<std::string> KestrovaDataHandler::encryptionKey() const {
    return readKeychain(K::UserDefaultsKey::encryptionKey);
}
void KestrovaDataHandler::setEncryptionKey(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::encryptionKey, value);
}

std::optional<std::string> KestrovaDataHandler::userPhone() const {
    return readDefaults(K::UserDefaultsKey::userPhone);
}
void KestrovaDataHandler::setUserPhone(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::userPhone, value);
}

std::optional<std::string> KestrovaDataHandler::customerSession() const {
    return readKeychain(K::UserDefaultsKey::customerSession);
}
void KestrovaDataHandler::setCustomerSession(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::customerSession, value);
}

std::optional<std::string> KestrovaDataHandler::loginSessionId() const {
    return readDefaults(K::UserDefaultsKey::customerName);
}
void KestrovaDataHandler::setLoginSessionId(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::customerName, value);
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
    auto& defaults = UserDefaults::standard();
    if (!defaults.objectForKey(K::UserDefaultsKey::activeLanguageIndex)) return Language::English;
    return languageWithIndex(defaults.integerForKey(K::UserDefaultsKey::activeLanguageIndex));
}

void KestrovaLanguageHandler::setLanguage(Language language) {
    auto& defaults = UserDefaults::standard();
    defaults.set(static_cast<std::int64_t>(index(language)), K::UserDefaultsKey::activeLanguageIndex);
    defaults.synchronize();
    const auto listeners = delegates;
    for (const auto& weak : listeners) {
        if (auto listener = weak.lock()) listener->languageChanged(language);
    }
}

void preloadStoresInBackground() {
    // The keys are copied: the load may run while the process ends and its statics are gone.
    platform::StoreWriter::shared().loadInBackground([registrationId = K::UserDefaultsKey::registrationId,
                                                      encryptionKey = K::UserDefaultsKey::encryptionKey] {
        Keychain& keychain = Keychain::shared();
        keychain.preload();
        if (!keychain.read(registrationId) || !keychain.read(encryptionKey)) {
            (void)platform::Device::identifierForVendor();
        }
    });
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
    auto closed = [closing = mainNavigationController, completion = std::move(completion)] {
        if (completion) completion();
        uiHandler().releaseScreens(closing);
    };
    if (presenter) {
        presenter->dismiss(animated, std::move(closed));
    } else {
        platform::DispatchQueue::main().async(std::move(closed));
    }
}

void KestrovaUIHandler::releaseScreens(
    const std::shared_ptr<platform::UINavigationController>& closed) {
    if (closed && mainNavigationController == closed) mainNavigationController.reset();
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

}  // namespace kestrova
