/*
 * Builds one fixed payment for the demonstration, with only the store's credentials and the
 * transaction id left to the caller. Each part of the request (order, instalments, customer,
 * shipment, product, extra data) is made as its own information object, and Kestrova::make joins
 * them at the end. Nothing is started here: the caller gets the payment back ready to be driven.
 */
#include "demo-host/SamplePayment.h"

#include <optional>
#include <vector>

#include "kestrova/public/Kestrova.h"

namespace demo {

std::shared_ptr<kestrova::Kestrova> makeSamplePayment(const std::string& storeId, const std::string& storePassword,
                                                      const std::string& transactionId) {
    using namespace kestrova;
    auto integration =
        std::make_shared<IntegrationInformation>(storeId, storePassword, 1500.0, "BDT", transactionId, "Groceries");

    auto emi = std::make_shared<EMIInformation>(EMIOptions::Enabled);
    emi->setEmiMaximumInstallmentOption(12);

    auto customer = std::make_shared<CustomerInformation>("Rahim Uddin", "rahim@example.com", "House 12, Road 5",
                                                          "Dhaka", "1205", "Bangladesh", "01711000000");

    auto shipment = ShipmentOptions(ShipmentOptions::Required{2, "Rahim Uddin", "House 12, Road 5", "Dhanmondi",
                                                              "Dhaka", "1205", "Bangladesh"})
                        .info();

    auto product = std::make_shared<ProductInformation>(
        "Assam tea", "Groceries", ProductProfileOptions(ProductProfileOptions::PhysicalGoods{}).profile());
    // The cart adds up to the order's amount: 2 x 700.00 for the tea and 1 x 100.00 for the
    // strainer make 1500.00. Change the 1500.0 above and the product amount below together with
    // these lines.
    product->cart = std::vector<std::shared_ptr<CartItem>>{
        std::make_shared<CartItem>("Assam tea 500 g", "2", "700.00"),
        std::make_shared<CartItem>("Tea strainer", "1", "100.00"),
    };
    product->setProductAmount(1500.0);
    product->setVat(0);

    auto additional = std::make_shared<AdditionalInformation>("demo-host", std::nullopt, std::nullopt, std::nullopt);

    return Kestrova::make(integration, emi, customer, shipment, product, additional);
}

}  // namespace demo
