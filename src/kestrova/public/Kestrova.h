#pragma once
// The library's main object: what a host application creates to take one payment.
//
//   auto kestrova = kestrova::Kestrova::make(integration, emi, customer, shipment, product, extra);
//   kestrova->delegate = myDelegate;
//   kestrova->start(myViewController, /*shouldRunInTestMode=*/true);
//
// The start presents the library's own screens full screen over the host's view controller. When
// the payment reaches the gateway's result page (or someone posts
// `transactionResultAvailableNotification` after the screens are up), the library asks the gateway
// for the transaction of the session this checkout opened, closes its screens and, once they are
// gone, calls the delegate with the result: a `TransactionDetails` whatever its status, or none
// when the query itself failed, and the library's reading of it (paid, not paid, not known). Once
// a gateway page (or a card reply's page) has been opened the customer may have paid, so the close
// button and the session time-out end the same way, through the query. A payment closed before
// any such page (the close button, the session time-out, a start-up error) never calls the host.
//
// A host is called at most once per start, and only with its own payment: once it has been
// called, once its screens have closed without a result, or once another main object has started,
// a main object stops observing the result notification, ignores further end signals and queries
// still on their way, and lets go of itself.
//
// Everything here is called on the main thread: the process's first thread, or the one the host
// named with `platform::RunLoop::main().adoptCurrentThreadAsMain()`. In every build, a call from
// another thread is refused: it writes one line on standard error ("Kestrova: Kestrova::start
// refused: it was called off the main thread, ..."), changes nothing, and returns none (`make` and
// the getters) or nothing (`start` and the setters).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/host/PaymentReading.h"
#include "kestrova/host/TransactionDetails.h"
#include "kestrova/host/VOLQ.h"

namespace kestrova::platform {
class UIViewController;
struct Notification;
}  // namespace kestrova::platform

namespace kestrova {

struct TransactionQueryBySessionIdResponseModel;
class PaymentPageGate;

// The name of the notification that tells the library the payment has reached its result: posted
// through `platform::NotificationCenter::defaultCenter()` without a sender or user information, on
// the main thread, while the library's screens are up (a host whose own code sees the gateway's
// result first may post it). Before this checkout has opened its session with the gateway there is
// nothing of it to ask about: such a notification is ignored (one line on standard error says so)
// and the checkout goes on.
inline constexpr const char transactionResultAvailableNotification[] =
    "TransactionResultAvailableNotification";

// What the host implements to hear the end of a payment: one of the two methods. The library
// calls `transactionCompleted`, whose default hands the details to
// `transactionCompletedWithTransactionData`, so a host written for that one alone hears as it
// always did.
class KestrovaDelegate {
public:
    virtual ~KestrovaDelegate() = default;
    // `transactionData` is none when the transaction query failed (a transport error or a reply
    // that could not be read); otherwise it is the gateway's answer as the gateway wrote it.
    virtual void transactionCompletedWithTransactionData(
        std::shared_ptr<TransactionDetails> transactionData) {
        (void)transactionData;
    }
    // The same end with the library's own reading of it (host/PaymentReading.h): paid, not paid
    // or not known. With every call, with no details too. A host acts on `reading.paid`; it never
    // reads "not paid" while a payment request the library sent may still be taken.
    virtual void transactionCompleted(std::shared_ptr<TransactionDetails> transactionData,
                                      const PaymentReading& reading) {
        (void)reading;
        transactionCompletedWithTransactionData(std::move(transactionData));
    }
};

class Kestrova final : public VOLQDelegate, public std::enable_shared_from_this<Kestrova> {
    struct Key {};

public:
    // Stores only the integration information; the other five objects stay as an earlier main
    // object of this process left them.
    static std::shared_ptr<Kestrova> make(
        std::shared_ptr<IntegrationInformation> integrationInformation);
    // Stores all six; a null one as no value.
    static std::shared_ptr<Kestrova> make(
        std::shared_ptr<IntegrationInformation> integrationInformation,
        std::shared_ptr<EMIInformation> emiInformation,
        std::shared_ptr<CustomerInformation> customerInformation,
        std::shared_ptr<ShipmentInformation> shipmentInformation,
        std::shared_ptr<ProductInformation> productInformation,
        std::shared_ptr<AdditionalInformation> additionalInformation);
    // (Both throw std::invalid_argument for a null integration information.)

    explicit Kestrova(Key) {}
    Kestrova(const Kestrova&) = delete;
    Kestrova& operator=(const Kestrova&) = delete;
    ~Kestrova() override;

    // The payment's information. There is one configuration per process: these read and write the
    // process-wide checkout state, so every main object sees the last value written through any of
    // them. The objects are shared, not copied.
    std::shared_ptr<IntegrationInformation> integrationInformation() const;
    // Throws std::invalid_argument for null: a payment always has its integration information.
    void setIntegrationInformation(std::shared_ptr<IntegrationInformation> value);
    std::shared_ptr<EMIInformation> emiInformation() const;
    void setEmiInformation(std::shared_ptr<EMIInformation> value);
    std::shared_ptr<CustomerInformation> customerInformation() const;
    void setCustomerInformation(std::shared_ptr<CustomerInformation> value);
    std::shared_ptr<ShipmentInformation> shipmentInformation() const;
    void setShipmentInformation(std::shared_ptr<ShipmentInformation> value);
    std::shared_ptr<ProductInformation> productInformation() const;
    void setProductInformation(std::shared_ptr<ProductInformation> value);
    std::shared_ptr<AdditionalInformation> additionalInformation() const;
    void setAdditionalInformation(std::shared_ptr<AdditionalInformation> value);

    // Held strongly. The one set when the library's screens have closed is the one called.
    std::shared_ptr<KestrovaDelegate> delegate;

    // Starts a payment: true selects the gateway's sandbox services, false the live ones. A run
    // mode other than the last start's forgets the device's registration with the gateway. Returns
    // once the presentation has begun. While the library's screens of an earlier start are still
    // up, a start does nothing. Throws std::invalid_argument for a null view controller.
    //
    // A started main object stays alive without the host until it has called its delegate or its
    // payment has ended without a result, and then lets go of itself: a host that keeps only a
    // std::weak_ptr to it learns of an ending without a result by its expiry, which a shared_ptr
    // kept by the host would hold back for ever.
    void start(const std::shared_ptr<platform::UIViewController>& viewController,
               bool shouldRunInTestMode);

    // Signs the customer out of this device (the host's "sign out" or "clear data") in the data
    // directory in force (`platform::DataDirectory::path()`, named on one line of standard
    // error): forgets their login, phone number, saved-card view and the card-holder name they
    // typed, and with `deviceRegistration` the device's registration with the gateway too (the
    // next start registers anew; without it the registration and the device identifier stay).
    // The next checkout, and every later process, is a guest's until the customer logs in again.
    //
    // Returns at once, without waiting for the disk: true when accepted (this process has
    // forgotten the customer; the store writer writes it, at the exit too), false when refused
    // (nothing changes, and a line says why): off the main thread, while a checkout is on
    // screen, or before the process has named or used a data directory (call
    // `DataDirectory::set` first, the default folder's path included). `completion`, when given,
    // runs later on the main thread, once: `onDisk` true once the folder's database holds the
    // sign-out (what it removed is wiped from the files then, or as soon as no other process
    // reads the database), false when the disk did not take it within
    // 11 s (the folder's load, as a start waits for it, then the write; a line says so) or
    // another folder was named before it could be written there. Not run when refused. Deleting
    // the data directory is no sign-out: a running library writes its values back.
    static bool clearUserData(bool deviceRegistration = false,
                              std::function<void(bool onDisk)> completion = {});

private:
    friend std::shared_ptr<VOLQ> volqObjectForTesting(const Kestrova& kestrova);

    // The end signal from the payment screen, through the run-control object: asks the gateway
    // for the transaction.
    void transactionProcessCompleted() override;
    void sessionTimeExceeded() override;
    void queryTransactionBySessionKey();
    // What the checkout's gate, which checks the payment's result, asks of this object
    // (KestrovaCheck.cpp): the query about this checkout's session sent, its answer (none: it
    // failed) handed back once; and the host told.
    void askAboutTheSession(
        double giveUpAt,
        std::function<void(std::shared_ptr<TransactionQueryBySessionIdResponseModel>)> answered);
    void tellHost(std::shared_ptr<TransactionQueryBySessionIdResponseModel> reply);
    void transactionResultAvailable(const platform::Notification& notification);
    void completeTransaction(std::shared_ptr<TransactionDetails> transactionData,
                             PaymentReading reading);
    void observeTransactionResult();
    void stopObservingTransactionResult();
    // The screens closed without a result, or another payment started: nothing more will come.
    void endWithoutResult();

    // The run-control object of the last start (also kept in the checkout state), or none.
    std::shared_ptr<VOLQ> volqObject;
    // The gate of the last start's payment pages (also kept in the checkout state), or none.
    std::shared_ptr<PaymentPageGate> gate_;
    bool observing_ = false;
    // The payment of the last start has ended: the host was called, or will never be.
    bool ended_ = false;
};

}  // namespace kestrova
