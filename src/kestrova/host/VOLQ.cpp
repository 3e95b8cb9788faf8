#include "kestrova/host/VOLQ.h"

namespace kestrova {

void VOLQ::transactionProcessCompleted() {
    if (auto target = delegate.lock()) target->transactionProcessCompleted();
}

}  // namespace kestrova
