/*
 * Turns a payment reading into fixed display text; a value outside the enumerators falls past the
 * switch and reads "not known".
 */
#include "kestrova/host/PaymentReading.h"

namespace kestrova {

const char* describe(PaymentReading::Paid paid) {
    switch (paid) {
        case PaymentReading::Paid::paid:
            return "paid";
        case PaymentReading::Paid::notPaid:
            return "not paid";
        case PaymentReading::Paid::notKnown:
            return "not known";
    }
    return "not known";
}

}  // namespace kestrova
