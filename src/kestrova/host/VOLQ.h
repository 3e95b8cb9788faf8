#pragma once
// The run-control object that each start of a payment creates. It carries the start's test-mode
// flag, from which the gateway client picks the sandbox or the live services, holds the session
// this start opened with the gateway, and relays the end of a payment from the payment screen to
// the main object that started it. The latest one is kept in the checkout state store
// (`dataHandler.volqObject`).

#include <memory>
#include <optional>
#include <string>

namespace kestrova {

// Told that a payment has reached the gateway's result page. `Kestrova` implements it.
class VOLQDelegate {
public:
    virtual ~VOLQDelegate() = default;
    virtual void transactionProcessCompleted() = 0;
    // The session's time ran out after a payment page: the payment ends as at the result page,
    // and the customer, waiting for its check, reads that the session is over.
    virtual void sessionTimeExceeded() { transactionProcessCompleted(); }
};

class VOLQ {
public:
    explicit VOLQ(bool testMode) : shouldRunInTestMode(testMode) {}

    // True: the gateway's sandbox services; false: the live ones.
    bool shouldRunInTestMode;
    // The session key of the session this start opened, set when its session reply is accepted
    // (the empty text for an accepted reply without one); none before. The check of the payment's
    // result asks the gateway about this session only: the key stored under "SessionKey" may
    // still be an earlier checkout's.
    std::optional<std::string> sessionKey;
    // Held weakly: a started main object keeps itself alive until it has called its host (see
    // Kestrova.h), so the VOLQ need not, and a finished main object that nobody holds can go.
    std::weak_ptr<VOLQDelegate> delegate;

    // Tells the delegate, if it is still there; otherwise does nothing.
    void transactionProcessCompleted();
    // Tells the delegate that the session's time ran out, if it is still there.
    void sessionTimeExceeded();
};

}  // namespace kestrova
