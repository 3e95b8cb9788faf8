/*
 * Checks the two sources of reachability: an override set for tests, which replaces the system's
 * reading until it is cleared, and a parser that looks for a usable default route in routing table
 * text. The parser takes the text as an argument, so its cases do not depend on the machine's
 * network.
 */
#include <gtest/gtest.h>

#include <string>

#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/Reachability.h"

using namespace kestrova::platform;

TEST(ReachabilityTest, AnOverrideIsReportedExactlyUntilCleared) {
    // Read before the first override, to compare with the reading after clearing; the machine's
    // own route must not change in between.
    const ReachabilityFlags system = currentReachabilityFlags();
    // The Linux reading never sets the mobile-network flag, so the override is recognisable.
    ReachabilityFlags cellular;
    cellular.reachable = true;
    cellular.isWWAN = true;
    ReachabilityFlags needsConnection;
    needsConnection.reachable = true;
    needsConnection.connectionRequired = true;
    needsConnection.transientConnection = true;

    // The last entry is a default value: an override without flags set is still an override, and
    // nullopt is what clears it.
    for (const auto& flags : {cellular, needsConnection, ReachabilityFlags{}}) {
        setReachabilityOverrideForTesting(flags);
        EXPECT_EQ(currentReachabilityFlags(), flags);
    }
    setReachabilityOverrideForTesting(std::nullopt);
    const ReachabilityFlags after = currentReachabilityFlags();
    EXPECT_FALSE(after.isWWAN);
    EXPECT_FALSE(after.connectionRequired);
    EXPECT_EQ(after, system);
}

TEST(ReachabilityTest, DefaultRouteIsReadFromTheRoutingTable) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A row counts when destination and mask are both zero, the lowest flag bit (up) is set and
    // the interface is not lo. Flags 0003 therefore pass and 0002 do not. "-0" is listed because
    // strtoul-style parsing would accept the sign and read it as zero.
    const struct {
        const char* label;
        std::string rows;
        bool expected;
    } cases[] = {
        {"empty table", "", false},
        {"default route up", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"default route after a subnet route",
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         true},
        {"default route not up", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         false},
        {"subnet route only", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         false},
        {"destination zero with a mask",
         "eth0\t00000000\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n", false},
        {"loopback default", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"malformed rows", "eth0\t00000000\n garbage \neth0\tZZ\t0\t0003\t0\t0\t0\t00000000\n",
         false},
        {"negative text is not hex", "eth0\t-0\t0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false},
    };
    // The header goes before the rows in each case, so "empty table" means a header alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(routeTableHasDefaultRoute(header + c.rows), c.expected);
    }
    EXPECT_FALSE(routeTableHasDefaultRoute("")) << "not even a header";
}
