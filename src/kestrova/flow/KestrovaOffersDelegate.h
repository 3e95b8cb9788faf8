#pragma once
// Told which offer the customer picked on the offers screen, after that screen has closed.

#include <memory>

namespace platform {
class UIViewController;
}

namespace kestrova {

struct DiscountList;

class KestrovaOffersDelegate {
public:
    virtual ~KestrovaOffersDelegate() = default;
    virtual void offersViewController(platform::UIViewController& controller,
                                      const std::shared_ptr<DiscountList>& didSelect) = 0;
};

}  // namespace kestrova
