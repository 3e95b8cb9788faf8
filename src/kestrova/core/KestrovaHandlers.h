#pragma once
// The process-wide handlers: the checkout's state (`dataHandler()`), the library's navigation
// controller and colours (`uiHandler()`), the delegates through which the payment screen and its
// pages talk (`paymentHandler()`), the logout signal (`logoutHandler()`) and the active language
// with its listeners (`languageHandler()`). Each is one instance, made at its first use (safe when
// threads ask first at once) and never replaced or released. Everything else about them is used
// on the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/ColorStore.h"
#include "kestrova/core/Delegates.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/SecretKinds.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova::platform {
class UINavigationController;
}

namespace kestrova {

class IntegrationInformation;
class EMIInformation;
class CustomerInformation;
class ShipmentInformation;
class ProductInformation;
class AdditionalInformation;
class VOLQ;
class PaymentPageGate;
struct VerifyOtpandLoginResponseModel;
struct VerifyLoginSessionResponseModel;
struct EMIListResponseModel;
struct OffersListResponseModel;
struct CardsNoData;

// The customer a checkout shows and acts for: a login confirmed at its start, or made in it by
// one-time password, with what the gateway answered for it (the saved cards among it). It belongs
// to the one login session it was made for, and is shown only while that login is the customer's
// (`KestrovaDataHandler::customer`).
struct CheckoutCustomer {
    // The login's session: the token that the exchanges made for the customer carry.
    std::string session;
    // The stores hold this login. A login the device could not keep is held here alone, for the
    // checkout that made it: it pays there and is gone when the checkout's screens go.
    bool kept = false;
    // The gateway's answer to the start's login check, or to the login by one-time password.
    std::shared_ptr<VerifyLoginSessionResponseModel> verifyLoginSession;
    std::shared_ptr<VerifyOtpandLoginResponseModel> verifyCustomerResponse;
    // The customer's saved cards (the cards of the answer, changed in place as the customer
    // selects or deletes one).
    std::optional<std::vector<std::shared_ptr<CardsNoData>>> cards;
};

// The checkout's state. Plain members are read, written and changed in place directly; nothing
// validates or notifies. Shared objects (information objects, VOLQ, replies, saved cards) are held
// as the very object that the writer gave; the session reply and gateway entries are values.
//
// Seven values outlive the process; they have no storage here and are read and written through
// their accessors: "SessionKey", "CustomerName" (the login session, not a name), "UserPhone" and
// "LoginTrxSession" (the card-holder name, not a session) in the user-defaults store, and
// "RegistrationId", "EncryptionKey" and "CustomerSession" in the keychain. Writing a text stores it
// (the empty text too) and writes the user-defaults store through; writing none removes the entry.
class KestrovaDataHandler {
public:
    KestrovaDataHandler() = default;
    KestrovaDataHandler(const KestrovaDataHandler&) = delete;
    KestrovaDataHandler& operator=(const KestrovaDataHandler&) = delete;

    std::shared_ptr<IntegrationInformation> integrationInformation;
    std::shared_ptr<EMIInformation> emiInformation;
    std::shared_ptr<CustomerInformation> customerInformation;
    std::shared_ptr<ShipmentInformation> shipmentInformation;
    std::shared_ptr<ProductInformation> productInformation;
    std::shared_ptr<AdditionalInformation> additionalInformation;
    // The run-control object of the current start, kept until the next start.
    std::shared_ptr<VOLQ> volqObject;
    // The gate that the current start's payment pages report to and every road to a payment
    // passes (PaymentPageGate.h), kept until the next start.
    std::shared_ptr<PaymentPageGate> pageGate;
    // The accepted session reply, held once: the gateway lists below point into it.
    std::shared_ptr<const GWProcessResponseModel> gwProcessResponse;
    std::shared_ptr<EMIListResponseModel> availableEMIResponse;
    std::shared_ptr<OffersListResponseModel> offerListResponse;

    // The customer is known to this checkout, and its login is still theirs: a kept login while
    // the stores of the folder in force hold it (a new folder, an emptied one, a logout or a
    // sign-out ends it there, and so here in the same step), one the device could not keep while
    // its checkout lives. None: a guest. Nothing of a customer is held outside it.
    const CheckoutCustomer* customer() const;
    // The customer shown from now on (none: a guest), replacing whatever was shown.
    void setCustomer(std::optional<CheckoutCustomer> known);
    bool existingUser() const { return customer() != nullptr; }
    // The known customer's saved cards, or null.
    std::vector<std::shared_ptr<CardsNoData>>* cardsArray() const;
    // The login the customer's exchanges carry: the known customer's, else (asked about at the
    // start) the stored one.
    std::optional<std::string> currentLogin() const;

    // Persisted values. The halves of a pair (phone and session, registration and key) are
    // stored through the pair operations below only (a test lays out one half through
    // core/CoreTesting.h).
    std::optional<std::string> sessionKey() const;
    void setSessionKey(const std::optional<std::string>& value);
    std::optional<std::string> registrationId() const;
    std::optional<std::string> encryptionKey() const;
    // Stores the run mode of this start; a registration not known to be of this mode is
    // forgotten. False (logged) when it could not be decided (the stores not loaded): the mode
    // and the registration are then both forgotten, and the device registers anew.
    [[nodiscard]] bool setRunMode(bool testMode);
    // The pairs, each stored both halves or neither (`StoreWriter::Together`): the customer's
    // phone with their session, and the device's registration with its key. False, with a line,
    // when a half was refused (the stores not loaded, a keychain status, a size): neither half is
    // then kept, the previous customer's or registration's included.
    [[nodiscard]] bool storeLogin(const std::optional<std::string>& phone,
                                  const std::optional<std::string>& session);
    [[nodiscard]] bool storeRegistration(const std::optional<std::string>& registration,
                                         const std::optional<std::string>& key);
    // The login forgotten: neither half is kept, whatever refuses one (a refused removal voids
    // the pair, which removes it).
    void forgetLogin();
    std::optional<std::string> userPhone() const;
    std::optional<std::string> customerSession() const;
    // "CustomerName": the session reply's login session.
    std::optional<std::string> loginSessionId() const;
    // The secrets the library holds as they stand now, by the kinds of `secretKinds()` that are
    // kept: the store password, the session key, the login session, the device's registration and
    // its key, the customer's session and login, the customer's phone and e-mail that the
    // session's request sent. Read without moving an earlier installation's entry (the reads
    // above may move it).
    std::vector<Secret> keptSecrets() const;
    void setLoginSessionId(const std::optional<std::string>& value);
    // "LoginTrxSession": the card-holder name typed for a card to be remembered.
    std::optional<std::string> customerDisplayName() const;
    void setCustomerDisplayName(const std::optional<std::string>& value);

    // The session's gateways by type, sharing the entries of the session reply (a session can list
    // thousands of gateways, and these lists are never changed in place).
    std::optional<GatewayEntries> mobileBankingGW;
    std::optional<GatewayEntries> internetBankingGW;
    std::optional<GatewayEntries> otherCardsGW;
    // True while a gateway grid holds an automatic choice; none otherwise.
    std::optional<bool> hasAnAutoSelection;
    std::optional<DefaultTab> defaultTab;
    // Gateways marked for automatic choice, less the kinds whose grid has cleared its choice.
    std::optional<std::vector<Desc>> autoSelectedGateways;

private:
    // Dropped by the first read that finds its kept login gone from the stores.
    mutable std::optional<CheckoutCustomer> customer_;
};

// The library's navigation controller (of the current or last start) and its colours.
class KestrovaUIHandler {
public:
    KestrovaUIHandler() = default;
    KestrovaUIHandler(const KestrovaUIHandler&) = delete;
    KestrovaUIHandler& operator=(const KestrovaUIHandler&) = delete;

    std::shared_ptr<platform::UINavigationController> mainNavigationController;
    ColorStore colorStore;

    // The one way the library's screens close without a result (the error alert's button, the
    // payment screen's close button, the session time-out). It first tells
    // `libraryClosedWithoutResult` (once: the slot is emptied), then dismisses the navigation
    // controller from its presenter with everything shown over it, and runs `completion` once the
    // screens are gone (on the next turn of the main queue when none are shown). The host's
    // delegate is never called.
    // Then, as at every end of a payment, the screens are let go (`releaseScreens`).
    void closeLibraryWithoutResult(bool animated = true, std::function<void()> completion = {});

    // A checkout's screens are in a window: the stores and the customer stay as they are until
    // they have gone (`DataDirectory::set` and `Kestrova::clearUserData` are refused meanwhile).
    bool checkoutOnScreen() const;

    // Lets go of the library's screens once their payment is over: empties
    // `mainNavigationController` while it is still `closed` (a host may have started the next
    // payment meanwhile, whose screens stay), and with them the customer the checkout knew.
    void releaseScreens(const std::shared_ptr<platform::UINavigationController>& closed);

    // Set by whoever presented the library's screens (the main object): told when they close
    // without a result, so that it stops waiting for a result and lets itself go.
    std::function<void()> libraryClosedWithoutResult;

    // The check of the payment's result is under way: nothing but its answer ends the screens
    // meanwhile (the close button and the session countdown leave the ending to it). Read only:
    // the check's own state, kept by the current checkout's gate (PaymentPageGate::checking).
    bool checkingResult() const;

    // The screens' turn. An exchange's reply acts on the screens (opens a page, shows a toast,
    // changes a form) only in the turn it was sent in. The check of a payment's result begins a
    // turn of its own and the screens' end begins the next, so that a reply of an exchange that
    // was out when either came acts on nothing: the check owns the screens to their end, and
    // nothing appears after they are gone. While the check runs no exchange of the screens is
    // sent at all (the gateway client refuses it): only the check's own query leaves.
    std::uint64_t screensTurn = 0;
    // The check begins (a turn of its own); the keyboard goes down with the pages it served.
    void beginCheck();

    // Takes whatever the library put over the key window (the loading overlay, toasts) away and
    // gives the window its touches back, and begins a new turn: called as the screens end, so
    // nothing of the library's stays over the host's screen or comes back onto it.
    static void clearOverlays();
};

// The delegates of the payment screen and its pages. Slots are held weakly (a screen that has
// gone leaves an empty slot, which callers skip); each holds the last object that registered.
class KestrovaPaymentHandler {
public:
    KestrovaPaymentHandler() = default;
    KestrovaPaymentHandler(const KestrovaPaymentHandler&) = delete;
    KestrovaPaymentHandler& operator=(const KestrovaPaymentHandler&) = delete;

    std::weak_ptr<KestrovaPaymentDelegate> paymentDelegate;
    std::weak_ptr<PaymentMethodMobileBankingDelegate> paymentMethodMobileBankingDelegate;
    std::weak_ptr<PaymentMethodInternetNetBankingDelegate> paymentMethodInternetBankingDelegate;
    std::weak_ptr<PaymentMethodCardDelegate> paymentMethodCardDelegate;
    std::weak_ptr<PaymentMethodOtherCardDelegate> paymentMethodOtherCardDelegate;
    std::weak_ptr<PaymentMehodSavedCardDelegate> paymentMethodSaveCardDelegate;

    // Sets each card's `eligibleOffers` to the offers of the stored offers list for the card's
    // BIN (`savedCardBin`; the empty text when the number is absent), or to none when none match.
    // Without an offers list no card changes.
    void updateEligibleOffers(const std::vector<std::shared_ptr<CardsNoData>>& cards);
};

class KestrovaLogoutHandler {
public:
    KestrovaLogoutHandler() = default;
    KestrovaLogoutHandler(const KestrovaLogoutHandler&) = delete;
    KestrovaLogoutHandler& operator=(const KestrovaLogoutHandler&) = delete;

    // Held weakly, like the payment handler's slots.
    std::weak_ptr<LogoutDelegate> logoutDelegate;
};

// The active language, kept under "ActiveLanguageIndex" in the user-defaults store (English when
// absent), and the listeners told of a change.
class KestrovaLanguageHandler {
public:
    KestrovaLanguageHandler() = default;
    KestrovaLanguageHandler(const KestrovaLanguageHandler&) = delete;
    KestrovaLanguageHandler& operator=(const KestrovaLanguageHandler&) = delete;

    // Listeners in order of registration, held weakly; one that has gone is skipped.
    std::vector<std::weak_ptr<KestrovaLanguageDelegate>> delegates;

    // Appends `delegate` (a null one too, which is then skipped); no check for duplicates.
    void addDelegate(const std::shared_ptr<KestrovaLanguageDelegate>& delegate);
    Language currentLanguage() const;
    // Stores the language, writes the store through and tells every listener registered at this
    // moment, in order, even when the language was already active.
    void setLanguage(Language language);
};

KestrovaDataHandler& dataHandler();
KestrovaUIHandler& uiHandler();
KestrovaPaymentHandler& paymentHandler();
KestrovaLogoutHandler& logoutHandler();
KestrovaLanguageHandler& languageHandler();

}  // namespace kestrova
