#pragma once
// Seconds given as a double, turned into the steady clock's own units. A plain conversion
// overflows past about 9.2e9 s (the clock counts nanoseconds in 64 bits) and gives a time in the
// past: a deadline of 1e10 s once failed every load at once. These saturate instead.

#include <chrono>
#include <cmath>

namespace kestrova::platform {

using SteadyClock = std::chrono::steady_clock;

// `seconds` in the clock's units: none for a negative number or NaN, the clock's longest duration
// for one past it (infinity included).
inline SteadyClock::duration clockDuration(double seconds) {
    if (!(seconds > 0)) return SteadyClock::duration::zero();
    const std::chrono::duration<double> longest = SteadyClock::duration::max();
    if (seconds >= longest.count()) return SteadyClock::duration::max();
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(seconds));
}

// `seconds` after `from`, or the clock's last time point when that lies past it.
inline SteadyClock::time_point clockTimeAfter(SteadyClock::time_point from, double seconds) {
    const SteadyClock::duration wait = clockDuration(seconds);
    if (from.time_since_epoch() > SteadyClock::duration::zero() &&
        wait > SteadyClock::time_point::max() - from)
        return SteadyClock::time_point::max();
    return from + wait;
}

// The longest deadline a setting takes, in seconds (about 31 years: far past any load, far within
// what the clock counts), and the shortest (the network thread looks at deadlines in whole
// milliseconds).
inline constexpr double longestSettableSeconds = 1e9;
inline constexpr double shortestSettableSeconds = 0.001;

// Why a setting of `seconds` cannot be honoured; empty when it can.
inline const char* unsettableSecondsReason(double seconds) {
    if (std::isnan(seconds)) return "is not a number";
    if (!(seconds > 0)) return "is not positive";
    if (std::isinf(seconds)) return "is not finite";
    if (seconds < shortestSettableSeconds) return "is shorter than a millisecond";
    if (seconds > longestSettableSeconds) return "is longer than 1e9 seconds (about 31 years)";
    return "";
}

}  // namespace kestrova::platform
