#pragma once
// The demonstration's sample payment: a store selling tea to a customer in Dhaka.

#include <memory>
#include <string>

namespace kestrova {
class Kestrova;
}

namespace demo {

std::shared_ptr<kestrova::Kestrova> makeSamplePayment(const std::string& storeId, const std::string& storePassword,
                                                      const std::string& transactionId);

}  // namespace demo
