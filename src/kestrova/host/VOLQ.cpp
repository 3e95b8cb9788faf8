/*
 * Forwards both payment-end signals through the weak delegate, locking it so the target survives
 * each call.
 */
#include "kestrova/host/VOLQ.h"

#include <utility>

namespace kestrova {

void VOLQ::transactionProcessCompleted() {
    if (auto target = delegate.lock()) target->transactionProcessCompleted();
}

void VOLQ::sessionTimeExceeded() {
    if (auto target = delegate.lock()) target->sessionTimeExceeded();
}

}  // namespace kestrova
