#pragma once
// Told by the offers screen which offer the customer chose. The payment screen implements it.

#include <memory>

namespace kestrova {

struct DiscountList;
class OffersViewController;

class KestrovaOffersDelegate {
public:
    virtual ~KestrovaOffersDelegate() = default;
    // Called once per choice, after the offers screen has been dismissed, with the offer as the
    // offers list holds it (the same shared object).
    virtual void offersViewController(OffersViewController& controller,
                                      const std::shared_ptr<DiscountList>& didSelect) = 0;
};

}  // namespace kestrova
