// What a session reply of many gateways holds once decoded. A start holds the reply's text and its
// records at once, so the records' size beside the text's is most of a start's peak memory.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "kestrova/records/AllocationPeak.h"
#include "kestrova/records/GWProcessResponseModel.h"

namespace kestrova {
namespace {

// A session reply of `count` gateway entries shaped as the gateway sends them: short names, kinds,
// amounts and flags, and two addresses (the logo and the gateway's page) of tens of bytes.
std::string sessionReply(int count) {
    const std::string base = "https://sandbox.example.com.bd:8443";
    const std::string key = "6C7A0F3B9D2E4A18B5C0D7E1F2A3B4C5";
    std::string text =
        R"({"status":"SUCCESS","failedreason":"","sessionkey":")" + key + R"(","desc":[)";
    for (int i = 0; i < count; ++i) {
        const std::string name = "gateway" + std::to_string(i);
        if (i) text += ',';
        text += R"({"name":")" + name + R"(","type":"mobilebanking","logo":")" + base +
                "/gw/images/" + name + R"(.png","gw":")" + name + R"(","r_flag":"1",)" +
                R"("redirectGatewayURL":")" + base + "/gw/apps/checkout.php?session=" + key +
                "&method=" + name +
                R"(","transAmt":"100.00","charge":"1.00","payableAmt":"101.00","autoselect":"0"})";
    }
    return text + "]}";
}

// The decode's peak (the records it hands over, and what it holds on the way) against the text's
// size: the records of 10,000 entries took 1.63 times their text while each of an entry's ten texts
// took 40 bytes besides its characters.
TEST(GatewayEntriesMemory, ADecodedReplyOfTenThousandGatewaysHoldsLittleMoreThanItsText) {
    const std::string text = sessionReply(10000);
    std::optional<GWProcessResponseModel> reply;
    const std::size_t peak = testing::allocationPeakOf(
        [&] { reply = platform::JSONDecoder::decode<GWProcessResponseModel>(text).value; });
    ASSERT_TRUE(reply && reply->desc);
    ASSERT_EQ(reply->desc->size(), 10000u);
    const Desc& last = reply->desc->back();
    EXPECT_EQ(last.name, "gateway9999");
    EXPECT_EQ(last.logo, "https://sandbox.example.com.bd:8443/gw/images/gateway9999.png");
    EXPECT_EQ(last.payableAmt, "101.00");
    EXPECT_LE(static_cast<double>(peak), 1.25 * static_cast<double>(text.size()))
        << "the decode's peak is " << static_cast<double>(peak) / static_cast<double>(text.size())
        << " times the text (" << text.size() << " bytes)";
}

}  // namespace
}  // namespace kestrova
