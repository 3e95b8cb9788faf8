#pragma once
// The platform's network reachability check for the default route (the address 0.0.0.0): the
// flags it reports. A route counts as usable when it is reachable without first establishing a
// connection; what callers make of the flags is theirs.
//
// On Linux the reading is: reachable when the routing table has a default route that is up, or a
// network interface other than the loopback is up and running. The other flags stay clear.

#include <string>

namespace kestrova::platform {

struct ReachabilityFlags {
    bool transientConnection = false;
    bool reachable = false;
    bool connectionRequired = false;
    bool connectionOnTraffic = false;
    bool interventionRequired = false;
    bool connectionOnDemand = false;
    bool isLocalAddress = false;
    bool isDirect = false;
    bool isWWAN = false;

    bool operator==(const ReachabilityFlags&) const = default;
};

// The override when one is set, else the system's reading.
ReachabilityFlags currentReachabilityFlags();

// (A test sets the flags every later check reports: FoundationTesting.h.)

// Whether the text of /proc/net/route lists an IPv4 default route that is up (destination and
// mask 0, flag RTF_UP). Exposed so the reading can be checked against sample tables.
bool routeTableHasDefaultRoute(const std::string& procNetRoute);

}  // namespace kestrova::platform
