#include "kestrova/core/KestrovaHandlers.h"

#include <cstdio>
#include <utility>
#include <vector>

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

// Values that belong together live in two files (the phone and the run mode in the user
// defaults, the customer's session and the registration in the keychain), and a crash can come
// between the two files' replacements. So each keychain value of a pair carries a companion,
// written in the same file, naming the other half it was stored with; a value read beside
// another half than its own is dropped (the customer logs in again, the device registers again).
// The companions are written with each value and removed with it, so after a crash between the
// two files either both halves are of one batch or the companion tells.
const std::string kSessionPhone = "CustomerSessionPhone";
const std::string kRegistrationRunMode = "RegistrationIdRunMode";

// The companion's text for a half that may be absent (an empty text is not a valid phone or mode).
std::string companionOf(const std::optional<std::string>& half) {
    return half ? "=" + *half : std::string();
}

std::string storedRunMode() {
    auto& defaults = UserDefaults::standard();
    const std::string& key = K::UserDefaultsKey::previousRunMode;
    if (!defaults.objectForKey(key)) return {};
    return defaults.boolForKey(key) ? "test" : "live";
}

// Writes a keychain value of a pair with its companion (the keychain file takes both at once).
void writeTied(const std::string& key, const std::optional<std::string>& value,
               const std::string& companionKey, const std::string& companion) {
    writeKeychain(key, value);
    if (value) {
        keychainStore(companionKey, companion);
    } else {
        Keychain::shared().remove(companionKey);
    }
}

// True when the stored companion names `companion`; otherwise the values in `keys` are dropped
// (logged as `what`). A value without a companion was stored by an earlier installation, which
// kept both halves in one file: it is tied to the other half now.
bool tiedTo(const std::string& companionKey, const std::string& companion,
            const std::vector<std::string>& keys, const char* what) {
    const std::optional<std::string> stored = Keychain::shared().read(companionKey);
    if (!stored) {
        keychainStore(companionKey, companion);
        return true;
    }
    if (*stored == companion) return true;
    std::fprintf(stderr, "Kestrova: the stored %s does not belong with the stored %s; it is "
                         "dropped\n", what, companionKey == kSessionPhone ? "phone number" : "run mode");
    platform::StoreWriter::Together together;
    for (const auto& key : keys) writeKeychain(key, std::nullopt);
    Keychain::shared().remove(companionKey);
    return false;
}

}  // namespace

std::optional<std::string> KestrovaDataHandler::sessionKey() const {
    return readDefaults(K::UserDefaultsKey::sessionKey);
}
void KestrovaDataHandler::setSessionKey(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::sessionKey, value);
}

// The registration and its key belong to the run mode they were made in.
namespace {
std::optional<std::string> readRegistration(const std::string& key) {
    std::optional<std::string> value = readKeychain(key);
    if (value && !tiedTo(kRegistrationRunMode, companionOf(storedRunMode()),
                         {K::UserDefaultsKey::registrationId, K::UserDefaultsKey::encryptionKey},
                         "device registration")) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

std::optional<std::string> KestrovaDataHandler::registrationId() const {
    return readRegistration(K::UserDefaultsKey::registrationId);
}
void KestrovaDataHandler::setRegistrationId(const std::optional<std::string>& value) {
    writeTied(K::UserDefaultsKey::registrationId, value, kRegistrationRunMode,
              companionOf(storedRunMode()));
}

std::optional<std::string> KestrovaDataHandler::encryptionKey() const {
    return readRegistration(K::UserDefaultsKey::encryptionKey);
}
void KestrovaDataHandler::setEncryptionKey(const std::optional<std::string>& value) {
    writeKeychain(K::UserDefaultsKey::encryptionKey, value);
}

void KestrovaDataHandler::setRunMode(bool testMode) {
    const std::string& key = K::UserDefaultsKey::previousRunMode;
    auto& defaults = UserDefaults::standard();
    platform::StoreWriter::Together together;  // the mode and its registration, on disk as one
    if (defaults.objectForKey(key) && defaults.boolForKey(key) != testMode) {
        // A registration belongs to one run mode: the other forgets it, and the splash screen
        // registers the device anew.
        setRegistrationId(std::nullopt);
        setEncryptionKey(std::nullopt);
    }
    defaults.set(testMode, key);
    if (Keychain::shared().read(K::UserDefaultsKey::registrationId)) {
        keychainStore(kRegistrationRunMode, companionOf(storedRunMode()));
    }
}

std::optional<std::string> KestrovaDataHandler::userPhone() const {
    return readDefaults(K::UserDefaultsKey::userPhone);
}
void KestrovaDataHandler::setUserPhone(const std::optional<std::string>& value) {
    writeDefaults(K::UserDefaultsKey::userPhone, value);
    // A session stored now belongs to this phone: its companion follows, in the same batch.
    if (Keychain::shared().read(K::UserDefaultsKey::customerSession)) {
        keychainStore(kSessionPhone, companionOf(value));
    }
}

// The customer's session belongs to the phone number it was stored with.
std::optional<std::string> KestrovaDataHandler::customerSession() const {
    std::optional<std::string> session = readKeychain(K::UserDefaultsKey::customerSession);
    if (session && !tiedTo(kSessionPhone, companionOf(userPhone()),
                           {K::UserDefaultsKey::customerSession}, "customer session")) {
        return std::nullopt;
    }
    return session;
}
void KestrovaDataHandler::setCustomerSession(const std::optional<std::string>& value) {
    writeTied(K::UserDefaultsKey::customerSession, value, kSessionPhone, companionOf(userPhone()));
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
