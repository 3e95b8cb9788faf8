#include "kestrova/host/VOLQ.h"

#include <utility>

namespace kestrova {

void VOLQ::transactionProcessCompleted() {
    if (auto target = delegate.lock()) target->transactionProcessCompleted();
}

void VOLQ::checkPagePayment(std::function<void()> notPaid) {
    if (auto target = delegate.lock()) target->checkPagePayment(std::move(notPaid));
}

void VOLQ::sessionTimeExceeded() {
    if (auto target = delegate.lock()) target->sessionTimeExceeded();
}

}  // namespace kestrova
