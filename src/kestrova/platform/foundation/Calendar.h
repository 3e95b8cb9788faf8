#pragma once
// The platform's calendar, as far as the library needs it: the Gregorian year of a moment in the
// device's time zone, and "now", which tests can fix (a card's expiry years start at the current
// year, and a test must not change its answer on New Year's Eve).
//
//     const int year =
//     Calendar(Calendar::Identifier::gregorian).component(Calendar::Component::year, Date::now());

#include <optional>
#include <string>

namespace kestrova::platform {

// A moment: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double timeIntervalSince1970 = 0;
    // The system's clock, or the moment tests fixed with `Calendar::setNowForTesting`.
    static Date now();
};

class Calendar {
public:
    enum class Identifier { gregorian };
    enum class Component { year, month, day };

    explicit Calendar(Identifier identifier = Identifier::gregorian) : identifier_(identifier) {}
    Identifier identifier() const { return identifier_; }

    // The component of `date` in the calendar's time zone (the device's, unless tests set one).
    int component(Component component, Date date) const;

    // The year of now in the Gregorian calendar.
    static int currentGregorianYear();

    // Fixes `Date::now()` (none: the system clock again).
    static void setNowForTesting(std::optional<Date> now);
    // Sets the device's time zone for calendars ("Asia/Dhaka"; none: the system's).
    static void setTimeZoneForTesting(std::optional<std::string> identifier);

private:
    Identifier identifier_;
};

}  // namespace kestrova::platform
