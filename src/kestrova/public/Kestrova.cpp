#include "kestrova/public/Kestrova.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/PaymentPageGate.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Texts.h"
#include "kestrova/flow/KestrovaNavigationController.h"
#include "kestrova/flow/KestrovaSplashViewController.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateway/ExchangeLog.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/public/KestrovaTesting.h"

namespace kestrova {

namespace {

// A sign-out's wait for the disk, off the main thread: the stores' load as a start waits for it
// (10 s), then the write (1 s).
constexpr std::chrono::milliseconds kSignOutPatience{11'000};

TransactionQuery& queryOverride() {
    static TransactionQuery query;
    return query;
}

// Started main objects that have not yet called their host. The library keeps them alive so that
// a host may start a payment and let go of the main object. Never destroyed, so nothing in it
// outlives the notification center at exit.
std::vector<std::shared_ptr<Kestrova>>& startedObjects() {
    static auto* objects = new std::vector<std::shared_ptr<Kestrova>>();
    return *objects;
}

void keepAlive(const std::shared_ptr<Kestrova>& object) {
    auto& objects = startedObjects();
    if (std::find(objects.begin(), objects.end(), object) == objects.end()) {
        objects.push_back(object);
    }
}

void releaseKeepAlive(const Kestrova* object) {
    auto& objects = startedObjects();
    auto found = std::find_if(objects.begin(), objects.end(),
                              [object](const auto& held) { return held.get() == object; });
    if (found == objects.end()) return;
    // Move it out first: dropping the last reference runs the destructor, which must not find a
    // half-erased list.
    std::shared_ptr<Kestrova> last = std::move(*found);
    objects.erase(found);
}

// The device's registration with the gateway belongs to one run mode: a start in the other mode
// forgets it, so that the splash screen registers the device anew. Decided on the stored mode, so
// only once the stores are loaded, and before the splash's chain reads the registration (the
// stores answer in the order asked).
void recordRunMode(bool shouldRunInTestMode) {
    if (dataHandler().setRunMode(shouldRunInTestMode)) return;
    // Not decided (the stores were set anew under the start): the mode and the registration are
    // both forgotten (the store's line says so) and the device registers anew.
    ExchangeLog::about("the start's run mode").failed(
        "it could not be recorded beside the device's registration; the device registers anew");
}

// The library runs on the main thread only. Every entry point a host calls checks the thread
// first, in every build (one comparison), and refuses a call from any other thread with one line
// on standard error instead of racing the main thread's state.
bool refusedOffTheMainThread(const char* call) {
    if (platform::isMainThread()) return false;
    std::fprintf(stderr,
                 "Kestrova: %s refused: it was called off the main thread, and the library is "
                 "used on the main thread only\n",
                 call);
    return true;
}

// A start over a controller nobody can see is a host's set-up fault that shows nowhere else: in no
// window the presentation is refused and the payment never starts; in a window that is not shown
// the screens open unseen while the gateway's session is opened, and nobody can pay. Either way the
// developer gets one line on standard error. The view is not loaded for the check: one that is not
// loaded is in no window, and the presentation refuses it just the same.
void sayWhenNotOnScreen(const platform::UIViewController& controller) {
    const std::shared_ptr<platform::UIView> view = controller.viewIfLoaded();
    const std::shared_ptr<platform::UIWindow> window = view ? view->window() : nullptr;
    if (!window) {
        std::fputs(
            "Kestrova: Kestrova::start: the view controller it was given is in no window: the "
            "library's screens cannot be presented over it and the payment does not start (make it "
            "the root of a window, or put it in one, and call makeKeyAndVisible() on that window "
            "before the start)\n",
            stderr);
    } else if (window->isHidden()) {
        std::fputs(
            "Kestrova: Kestrova::start: the window of the view controller it was given is not "
            "shown: the library's screens open in it unseen and the gateway's session is opened, "
            "but nobody can pay (call makeKeyAndVisible() on that window before the start)\n",
            stderr);
    }
}

std::shared_ptr<IntegrationInformation> required(std::shared_ptr<IntegrationInformation> info) {
    if (!info) throw std::invalid_argument("Kestrova needs an IntegrationInformation");
    return info;
}

}  // namespace

void setTransactionQueryForTesting(TransactionQuery query) {
    queryOverride() = std::move(query);
}

const TransactionQuery& transactionQueryForTesting() {
    return queryOverride();
}

std::shared_ptr<VOLQ> volqObjectForTesting(const Kestrova& kestrova) {
    return kestrova.volqObject;
}

void releaseStartedMainObjectsForTesting() {
    // Swapped out first: the objects' destructors run after the list is consistent again.
    std::vector<std::shared_ptr<Kestrova>> released;
    released.swap(startedObjects());
}

// --- Creation and configuration ----------------------------------------------------------------

std::shared_ptr<Kestrova> Kestrova::make(
    std::shared_ptr<IntegrationInformation> integrationInformation) {
    if (refusedOffTheMainThread("Kestrova::make")) return nullptr;
    auto info = required(std::move(integrationInformation));
    auto object = std::make_shared<Kestrova>(Key{});
    dataHandler().integrationInformation = std::move(info);
    return object;
}

std::shared_ptr<Kestrova> Kestrova::make(
    std::shared_ptr<IntegrationInformation> integrationInformation,
    std::shared_ptr<EMIInformation> emiInformation,
    std::shared_ptr<CustomerInformation> customerInformation,
    std::shared_ptr<ShipmentInformation> shipmentInformation,
    std::shared_ptr<ProductInformation> productInformation,
    std::shared_ptr<AdditionalInformation> additionalInformation) {
    if (refusedOffTheMainThread("Kestrova::make")) return nullptr;
    auto info = required(std::move(integrationInformation));
    auto object = std::make_shared<Kestrova>(Key{});
    KestrovaDataHandler& data = dataHandler();
    data.integrationInformation = std::move(info);
    data.emiInformation = std::move(emiInformation);
    data.customerInformation = std::move(customerInformation);
    data.shipmentInformation = std::move(shipmentInformation);
    data.productInformation = std::move(productInformation);
    data.additionalInformation = std::move(additionalInformation);
    return object;
}

Kestrova::~Kestrova() {
    if (observing_) {
        platform::NotificationCenter::defaultCenter().removeObserver(
            this, transactionResultAvailableNotification);
    }
}

std::shared_ptr<IntegrationInformation> Kestrova::integrationInformation() const {
    if (refusedOffTheMainThread("Kestrova::integrationInformation")) return nullptr;
    return dataHandler().integrationInformation;
}
void Kestrova::setIntegrationInformation(std::shared_ptr<IntegrationInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setIntegrationInformation")) return;
    dataHandler().integrationInformation = required(std::move(value));
}
std::shared_ptr<EMIInformation> Kestrova::emiInformation() const {
    if (refusedOffTheMainThread("Kestrova::emiInformation")) return nullptr;
    return dataHandler().emiInformation;
}
void Kestrova::setEmiInformation(std::shared_ptr<EMIInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setEmiInformation")) return;
    dataHandler().emiInformation = std::move(value);
}
std::shared_ptr<CustomerInformation> Kestrova::customerInformation() const {
    if (refusedOffTheMainThread("Kestrova::customerInformation")) return nullptr;
    return dataHandler().customerInformation;
}
void Kestrova::setCustomerInformation(std::shared_ptr<CustomerInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setCustomerInformation")) return;
    dataHandler().customerInformation = std::move(value);
}
std::shared_ptr<ShipmentInformation> Kestrova::shipmentInformation() const {
    if (refusedOffTheMainThread("Kestrova::shipmentInformation")) return nullptr;
    return dataHandler().shipmentInformation;
}
void Kestrova::setShipmentInformation(std::shared_ptr<ShipmentInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setShipmentInformation")) return;
    dataHandler().shipmentInformation = std::move(value);
}
std::shared_ptr<ProductInformation> Kestrova::productInformation() const {
    if (refusedOffTheMainThread("Kestrova::productInformation")) return nullptr;
    return dataHandler().productInformation;
}
void Kestrova::setProductInformation(std::shared_ptr<ProductInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setProductInformation")) return;
    dataHandler().productInformation = std::move(value);
}
std::shared_ptr<AdditionalInformation> Kestrova::additionalInformation() const {
    if (refusedOffTheMainThread("Kestrova::additionalInformation")) return nullptr;
    return dataHandler().additionalInformation;
}
void Kestrova::setAdditionalInformation(std::shared_ptr<AdditionalInformation> value) {
    if (refusedOffTheMainThread("Kestrova::setAdditionalInformation")) return;
    dataHandler().additionalInformation = std::move(value);
}

// --- Start -------------------------------------------------------------------------------------

void Kestrova::start(const std::shared_ptr<platform::UIViewController>& viewController,
                     bool shouldRunInTestMode) {
    if (refusedOffTheMainThread("Kestrova::start")) return;
    if (!viewController) throw std::invalid_argument("Kestrova::start needs a view controller");

    // One flow at a time: the screens of an earlier start, and the state they run on, stay as
    // they are until they have closed.
    if (const auto& shown = uiHandler().mainNavigationController;
        shown && shown->presentingViewController()) {
        return;
    }
    sayWhenNotOnScreen(*viewController);
    // What an earlier checkout left over the key window (the session time-out's toast over the
    // host's screen) ends with it: none of it shows over this checkout.
    KestrovaUIHandler::clearOverlays();
    auto self = shared_from_this();
    // Payments that were started earlier and have not ended are over: their screens are gone (a
    // start is refused while they are up), and the result from now on is this payment's.
    std::vector<std::shared_ptr<Kestrova>> earlier = startedObjects();
    for (const auto& other : earlier) {
        if (other != self) other->endWithoutResult();
    }
    ended_ = false;
    // The customer of an earlier checkout is not this one's: the splash's login check, or a
    // login in this checkout, decides whom it shows.
    dataHandler().setCustomer(std::nullopt);
    // The stores' lines name this order, as the checkout's own do, until its screens are let go.
    platform::setStoreLogTag(ExchangeLog::about("").orderTag());
    // The stores' values are read from the disk beside the presentation, on the store writer's
    // queue, from here on (the load's line, if any, names this order); nothing is decided on them
    // before they are in memory. The run mode is recorded first once they are; the splash's chain
    // waits for them too (and goes on from memory without them when the disk does not answer).
    platform::StoreWriter::shared().whenLoaded(
        [shouldRunInTestMode] { recordRunMode(shouldRunInTestMode); });

    volqObject = std::make_shared<VOLQ>(shouldRunInTestMode);
    volqObject->delegate = self;
    dataHandler().volqObject = volqObject;
    // No page of this checkout has sent anything yet: its pages report to a gate of its own.
    std::weak_ptr<Kestrova> weak = self;
    PaymentPageGate::Checkout checkout;
    checkout.sessionOpen = [weak] {
        const auto object = weak.lock();
        return object && !object->ended_ && object->volqObject && object->volqObject->sessionKey;
    };
    checkout.ask = [weak](double giveUpAt, auto answered) {
        if (const auto object = weak.lock()) {
            object->askAboutTheSession(giveUpAt, std::move(answered));
        }
    };
    checkout.tellHost = [weak](PaymentPageGate::Reply reply) {
        if (const auto object = weak.lock()) object->tellHost(std::move(reply));
    };
    checkout.queryBoundSeconds = APIRequest::kTransactionQuerySeconds;
    // The order as started: the reading is about it, whatever the host sets later.
    if (const auto& info = dataHandler().integrationInformation) {
        checkout.order = {info->transactionId, info->currency, info->totalAmount};
    }
    if (gate_) gate_->checkoutEnded();
    gate_ = std::make_shared<PaymentPageGate>(std::move(checkout));
    dataHandler().pageGate = gate_;

    auto navigation = std::make_shared<KestrovaNavigationController>();
    uiHandler().mainNavigationController = navigation;
    navigation->setNavigationBarHidden(true, false);
    navigation->setViewControllers({std::make_shared<KestrovaSplashViewController>()});
    navigation->setModalPresentationStyle(platform::UIModalPresentationStyle::fullScreen);

    uiHandler().libraryClosedWithoutResult = [weak] {
        if (auto object = weak.lock()) object->endWithoutResult();
    };

    keepAlive(self);
    viewController->present(navigation, true, [self] { self->observeTransactionResult(); });
    if (!navigation->presentingViewController()) {
        // The host's controller refused to present (it presents something already, or is in no
        // window): this start will never end, so it holds nothing alive.
        releaseKeepAlive(this);
    }
}

bool Kestrova::clearUserData(bool deviceRegistration, std::function<void(bool onDisk)> completion) {
    if (refusedOffTheMainThread("Kestrova::clearUserData")) return false;
    if (uiHandler().checkoutOnScreen()) {
        std::fprintf(stderr,
                     "Kestrova: Kestrova::clearUserData refused: a checkout is on screen; call it "
                     "once the payment has ended\n");
        return false;
    }
    auto& stores = platform::StoreWriter::shared();
    const std::string folder = platform::DataDirectory::path();
    // Before the host has named a folder, or a checkout has used one, the library cannot tell
    // whether the app keeps its customer in the default folder or in one it names next: a
    // sign-out here would be said done while the app's folder keeps the customer, and one kept
    // for the next folder named would sign out the next user of a user switch.
    if (!stores.directoryChosen()) {
        std::fprintf(stderr,
                     "Kestrova: Kestrova::clearUserData refused: no data directory is in use in "
                     "this process yet (no DataDirectory::set, no checkout), so nothing was "
                     "cleared; name the app's folder first with DataDirectory::set(folder), the "
                     "default one (%s) too\n",
                     folder.c_str());
        return false;
    }
    // Forgotten in memory at once; before the stores' load lands the removals are laid over it,
    // which cannot undo them. The main thread never waits for the disk: the writer stores it.
    KestrovaDataHandler& data = dataHandler();
    data.setCustomer(std::nullopt);
    data.forgetLogin();
    data.setCustomerDisplayName(std::nullopt);
    if (deviceRegistration) {
        // Removed as a pair: a refused removal voids it, which removes it as well.
        [[maybe_unused]] const bool removedAsAsked =
            data.storeRegistration(std::nullopt, std::nullopt);
    }
    std::fprintf(stderr,
                 "Kestrova: the customer is signed out in %s: their login, phone number, "
                 "saved-card view and card-holder name are forgotten (%s)\n",
                 folder.c_str(),
                 deviceRegistration ? "the device's registration too"
                                    : "the device's registration is kept");
    stores.whenStored(std::move(completion), kSignOutPatience);
    return true;
}

void Kestrova::observeTransactionResult() {
    // The screens may have closed without a result before their presentation completed.
    if (observing_ || ended_) return;
    observing_ = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        shared_from_this(), &Kestrova::transactionResultAvailable,
        transactionResultAvailableNotification);
}

void Kestrova::stopObservingTransactionResult() {
    if (!observing_) return;
    observing_ = false;
    platform::NotificationCenter::defaultCenter().removeObserver(
        this, transactionResultAvailableNotification);
}

void Kestrova::endWithoutResult() {
    if (ended_) return;
    ended_ = true;
    if (gate_) gate_->checkoutEnded();
    stopObservingTransactionResult();
    // Let go once what the payment stored is on disk; the main thread does not wait for it.
    platform::StoreWriter::shared().whenOnDisk([weak = weak_from_this()](bool) {
        auto self = weak.lock();
        if (self && self->ended_) releaseKeepAlive(self.get());  // unless started again since
    });
}

// --- End of a payment --------------------------------------------------------------------------

void Kestrova::transactionProcessCompleted() {
    queryTransactionBySessionKey();
}

void Kestrova::transactionResultAvailable(const platform::Notification& notification) {
    (void)notification;  // its sender and contents mean nothing here
    queryTransactionBySessionKey();
}

void Kestrova::completeTransaction(std::shared_ptr<TransactionDetails> transactionData,
                                   PaymentReading reading) {
    // Only the first answer of this payment reaches the host; a query still on its way when the
    // payment ended (answered, closed or superseded) is dropped.
    if (ended_) return;
    ended_ = true;
    if (gate_) gate_->checkoutEnded();
    stopObservingTransactionResult();
    auto self = shared_from_this();
    const auto navigation = uiHandler().mainNavigationController;
    // The answer is in: the loader and its sentence go with the screens, and the host's screen
    // takes touches as soon as they have gone.
    KestrovaUIHandler::clearOverlays();
    auto finish = [self, navigation, transactionData = std::move(transactionData),
                   reading = std::move(reading)] {
        // On disk before the host hears of the end: the writer writes on its own thread, then
        // the host's call comes on the main queue, which never waits for the disk.
        KestrovaUIHandler::clearOverlays();
        platform::StoreWriter::shared().whenOnDisk(
            [self, navigation, transactionData, reading](bool) {
                if (auto host = self->delegate)
                    host->transactionCompleted(transactionData, reading);
                // The host has its answer: the screens, and the card form in them, are let go.
                uiHandler().releaseScreens(navigation);
                releaseKeepAlive(self.get());
            });
    };
    // Dismissed from its presenter, so that whatever the library shows over its navigation
    // controller (a web page, an alert) goes with it; a page still closing beside the query ends
    // its close at once, and the host hears after the screens have gone.
    if (auto presenter = navigation ? navigation->presentingViewController() : nullptr) {
        presenter->dismiss(true, std::move(finish));
    } else {
        platform::DispatchQueue::main().async(std::move(finish));
    }
}

}  // namespace kestrova
