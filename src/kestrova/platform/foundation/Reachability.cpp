/*
 * Reports the override if there is one, else reads the system afresh on each call, with nothing
 * cached. The system reading tries the kernel's routing table first and walks the interface list
 * only if that gives no usable default route. The override is the only state kept between calls,
 * and its mutex is held just while it is copied or replaced.
 */
#include "kestrova/platform/foundation/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <sstream>

#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/FoundationTesting.h"

namespace kestrova::platform {

namespace {
std::mutex overrideMutex;
// Empty means the system is read. A value with all its flags clear is still an override, and
// reports unreachable.
std::optional<ReachabilityFlags> overrideFlags;

constexpr unsigned long kRouteUp = 0x0001;  // RTF_UP

// Takes 1 to 8 hex digits with no prefix or sign, so the result fits in 32 bits: "1F" gives 1 * 16
// + 15 = 31. After a false return, `out` may hold a partial value.
bool parseHex(const std::string& text, unsigned long& out) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    out = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) {
            return false;
        }
        out = out * 16 + static_cast<unsigned long>(digit);
    }
    return true;
}

bool anyInterfaceUp() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool up = false;
    // Finding a match ends the loop through `up`, not a return, so that the list is still freed
    // below.
    for (ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
        // An interface with an IP address, up and running, that leads off this machine.
        unsigned flags = entry->ifa_flags;
        // An entry may have no address at all, so the pointer is tested before its family is read.
        bool hasIPAddress = entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET ||
                                                entry->ifa_addr->sa_family == AF_INET6);
        up = hasIPAddress && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return up;
}

ReachabilityFlags systemReading() {
    ReachabilityFlags flags;
    FileReadResult routes = readWholeFile("/proc/net/route");
    // /proc/net/route covers IPv4 only; a machine with just IPv6 is found through its interfaces.
    // A failed read of the file also falls through to them.
    flags.reachable =
        (routes.status == FileReadStatus::Ok && routeTableHasDefaultRoute(routes.bytes)) ||
        anyInterfaceUp();
    return flags;
}
}  // namespace

bool routeTableHasDefaultRoute(const std::string& procNetRoute) {
    std::istringstream lines(procNetRoute);
    std::string line;
    // The first line is dropped whatever it holds, so a table passed in must start with its
    // header.
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsText, refCnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flagsText >> refCnt >> use >> metric >>
              mask)) {
            continue;
        }
        unsigned long dest = 0, flags = 0, maskValue = 0;
        if (!parseHex(destination, dest) || !parseHex(flagsText, flags) ||
            !parseHex(mask, maskValue)) {
            continue;
        }
        // For example, "eth0 00000000 0101A8C0 0003 0 0 100 00000000" matches: destination and
        // mask are 0, and 3 & 1 is set.
        if (iface != "lo" && dest == 0 && maskValue == 0 && (flags & kRouteUp)) {
            return true;
        }
    }
    return false;
}

ReachabilityFlags currentReachabilityFlags() {
    {
        // The lock ends with this block, so a slow system reading doesn't hold up a change of the
        // override.
        std::lock_guard lock(overrideMutex);
        if (overrideFlags) {
            return *overrideFlags;
        }
    }
    return systemReading();
}

void setReachabilityOverrideForTesting(std::optional<ReachabilityFlags> flags) {
    std::lock_guard lock(overrideMutex);
    overrideFlags = flags;
}

}  // namespace kestrova::platform
