// Names from a hostile gateway: a gateway's name and the store's name that carry terminal escape
// sequences, NUL, newlines and direction overrides. The tile shows the gateway's name as text
// (the override and the controls gone), and the demonstration host's transcript shows what the
// screens show with every character a terminal would act on escaped: an ESC[2J in a name once
// cleared the terminal the transcript was read on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UILabel.h"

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

// A gateway whose name is made of nothing visible (zero widths, a byte order mark, soft hyphens, a
// Hangul filler, tag characters, a mark without a base), its code the same: its tile is never
// blank, whether or not its logo shows.
TEST_F(HostileNamesTest, AGatewayNamedWithNothingVisibleShowsAVisibleTile) {
    const std::string invisible = "\u200B\uFEFF\u00AD\u3164\U000E0062\U000E007F\u0301";
    sim().configure([&](gateway_sim::SimulatorConfig& c) {
        for (auto& g : c.gateways) {
            if (g.name == "nagad") g.name = invisible;
        }
    });
    // Its logo cannot be had: the tile shows its name (the path as sent, and as read).
    std::string encoded;
    for (const unsigned char c : invisible) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
    }
    for (const std::string& name : {encoded, invisible})
        sim().script("/gw/images/" + name + ".png", {.status = 404, .body = "", .contentType = "text/plain"});
    demo::Checkout& checkout = readyToPay("bkash");
    (void)checkout;
    const std::string printed = transcript();
    EXPECT_NE(printed.find(" Payment option "), std::string::npos) << printed;
    // On the screen: the tile's name in the logo's place, a customer can see it.
    bool shown = false;
    for (const auto& view : automation::allViews(nullptr, true)) {
        const auto label = std::dynamic_pointer_cast<kestrova::platform::UILabel>(view);
        if (label && label->text() == "Payment option") shown = true;
        if (label && label->text() == invisible) ADD_FAILURE() << "a tile shows the invisible name";
    }
    EXPECT_TRUE(shown) << automation::dumpViewTree();
}

}  // namespace
}  // namespace kestrova::e2e
