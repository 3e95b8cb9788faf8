/*
 * Builds the lists that a SimulatorConfig starts with when a test sets none of its own. Each call
 * returns fresh vectors, so editing one configuration leaves the others as they were. The lists
 * are tied together by card prefix: 411111 and 555555 recur in the saved cards, the EMI banks and
 * the offers, so a change to one must be carried through the rest.
 */
#include "gateway-sim/SimulatorConfig.h"

namespace gateway_sim {

// Well-known test card numbers: 4111 1111 1111 1111 (VISA), 5555 5555 5555 4444 (MASTERCARD),
// 3782 822463 10005 (AMEX). The defaults below tie EMI banks, offers and saved cards to them.
// 4000 0000 0000 0002 is declined by its bank (SimulatorConfig::declinedCards), and a CVV of
// zeros is refused (kRefusedCVVMessage).

std::vector<GatewayEntry> SimulatorConfig::defaultGateways() {
    // Entries without a `charge` keep "0.00". With "15.00", an amount of 100.00 comes to 115.00.
    return {
        {.name = "bkash", .type = "mobilebanking", .charge = "15.00"},
        {.name = "nagad", .type = "mobilebanking", .charge = "10.00"},
        {.name = "rocket", .type = "mobilebanking"},
        {.name = "citytouch", .type = "internetbanking"},
        {.name = "bracbank", .type = "internetbanking"},
        {.name = "qcash", .type = "othercards"},
        {.name = "dbblnexus", .type = "othercards"},
        {.name = "visacard", .type = "visa"},
        {.name = "mastercard", .type = "master"},
        {.name = "amexcard", .type = "amex"},
    };
}

std::vector<Customer> SimulatorConfig::defaultCustomers() {
    return {
        {.mobile = "01711000000",
         .firstName = "Rahim",
         .lastName = "Uddin",
         .email = "rahim@example.com",
         .cards =
             {
                 {.cardIndex = "1",
                  .cardNo = "411111XXXXXX1111",
                  .bankName = "City Bank",
                  .type = "VISA",
                  .friendlyName = "City Bank VISA"},
                 {.cardIndex = "2",
                  .cardNo = "555555XXXXXX4444",
                  .bankName = "BRAC Bank",
                  .type = "MASTERCARD",
                  .friendlyName = "BRAC Bank Mastercard"},
             }},
    };
}

std::vector<EMIBank> SimulatorConfig::defaultEMIBanks() {
    // The AMEX test number begins 378282, which neither bank lists.
    return {
        {.bankId = "11", .bankName = "City Bank", .bins = {"411111"}, .tenures = {3, 6, 12}},
        {.bankId = "12", .bankName = "BRAC Bank", .bins = {"555555"}, .tenures = {3, 6}},
    };
}

std::vector<Offer> SimulatorConfig::defaultOffers() {
    // The limit takes over where the percentage passes it: 10% of 8000 would be 800, so offer 101
    // gives 500. Offer 102 reaches its 200 at an amount of 4000. Designated initialisers must
    // follow the order of Offer's fields.
    return {
        {.id = "101",
         .title = "10% off with City Bank VISA",
         .percentage = 10,
         .maxDiscount = 500,
         .allowedBins = {"411111"},
         .visa = true},
        {.id = "102",
         .title = "5% off with Mastercard",
         .percentage = 5,
         .maxDiscount = 200,
         .allowedBins = {"555555"},
         .master = true,
         .priority = 2},
    };
}

}  // namespace gateway_sim
