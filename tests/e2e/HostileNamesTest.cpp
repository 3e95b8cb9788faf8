// Names from a hostile gateway: a gateway's name and the store's name that carry terminal escape
// sequences, NUL, newlines and direction overrides. The tile shows the gateway's name as text
// (the override and the controls gone), and the demonstration host's transcript shows what the
// screens show with every character a terminal would act on escaped: an ESC[2J in a name once
// cleared the terminal the transcript was read on.

#include <gtest/gtest.h>

#include <string>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/Text.h"

namespace kestrova::e2e {
namespace {

using namespace std::string_literals;

class HostileNamesTest : public CheckoutTest {};

TEST_F(HostileNamesTest, TheTranscriptShowsNamesWithoutAnythingATerminalWouldActOn) {
    const std::string hostileGateway = "\x1B[2J\x1B[H\u202Ecity bank\n\0\u009B31m"s;
    sim().configure([&](gateway_sim::SimulatorConfig& c) {
        c.storeName = "Shop\x1B]0;owned\x07\r\nstatus: VALID";
        for (auto& g : c.gateways) {
            if (g.name == "nagad") g.name = hostileGateway;
        }
    });
    demo::Checkout& checkout = readyToPay("bkash");
    (void)checkout;
    const std::string printed = transcript();

    // Nothing in it but printable characters and its own line ends.
    std::size_t offset = 0;
    while (offset < printed.size()) {
        const char32_t c = kestrova::platform::decodeUTF8At(printed, offset);
        if (c == U'\n') continue;
        ASSERT_TRUE(kestrova::platform::isPrintable(c))
            << "U+" << std::hex << static_cast<unsigned>(c) << " in " << printed;
    }
    // The gateway's name as its tile shows it, the store's name with its controls written out,
    // on its own line: no line of the transcript comes from a name.
    EXPECT_NE(printed.find(" [2J[Hcity bank 31m "), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Payment screen] Shop\\x1B]0;owned\\x07\\x0D\\x0Astatus: VALID\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("\nstatus: VALID"), std::string::npos) << printed;
}

}  // namespace
}  // namespace kestrova::e2e
