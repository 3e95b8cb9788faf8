// Another process holds the stores' database when a payment ends: the host is told after the
// end's bound, and the stores' lines about what is not on disk name the order, as every line of
// the checkout does.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/StoredValues.h"

namespace kestrova::e2e {
namespace {

class LockedEndLineTest : public CheckoutTest {};

TEST_F(LockedEndLineTest, TheStoresLinesAtALockedEndCarryTheOrder) {
    demo::Checkout& checkout = readyToPay();
    ASSERT_TRUE(platform::StoreWriter::shared().flush());
    test_support::DatabaseLockHolder holder(dataDir_);  // stopped until released
    ASSERT_TRUE(holder.locked());
    platform::UserDefaults::standard().set("changed at the end", "SessionKey");

    ::testing::internal::CaptureStderr();
    const bool paid = checkout.tapPay() && checkout.followGatewayLink("Pay");
    const CheckoutOutcome outcome = checkout.finish();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    holder.release();
    ASSERT_TRUE(paid) << checkout.problem() << transcript();
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();

    // Every line of the stores up to the host's call (the writer keeps trying after it, when no
    // checkout runs any more).
    int storeLines = 0;
    bool told = false;
    std::istringstream lines(printed);
    for (std::string line; !told && std::getline(lines, line);) {
        if (!line.starts_with("Kestrova storage: ")) continue;
        ++storeLines;
        told = line.find("the host is told before the values are on disk") != std::string::npos;
        EXPECT_TRUE(line.ends_with(" [tran_id E2E-1]")) << line;
    }
    EXPECT_TRUE(told) << printed;
    EXPECT_GT(storeLines, 0) << printed;

    // Once the screens are let go, no order is named.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(platform::StoreWriter::shared().flush());
    platform::UserDefaults::standard().set(std::string(70 * 1024, 'v'), "too large to keep");
    const std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(after.find("Kestrova storage: "), std::string::npos) << after;
    EXPECT_EQ(after.find("tran_id"), std::string::npos) << after;
}

}  // namespace
}  // namespace kestrova::e2e
