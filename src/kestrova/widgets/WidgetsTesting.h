#pragma once
// Test hooks of the input widgets. Internal to the library; not for hosts.

#include <functional>
#include <optional>

namespace kestrova {

// The current year of the user's calendar, as the expiry picker reads it when it is made: none
// when the calendar gives no year.
using CalendarYearSource = std::function<std::optional<long long>()>;

// Puts another source in place of the platform calendar's current Gregorian year; an empty
// function goes back to the calendar.
void setCalendarYearSourceForTesting(CalendarYearSource source);

}  // namespace kestrova
