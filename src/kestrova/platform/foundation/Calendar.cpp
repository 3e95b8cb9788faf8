#include "kestrova/platform/foundation/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace kestrova::platform {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<Date> now;
    std::optional<std::string> timeZone;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

}  // namespace

Date Date::now() {
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().now) return *overrides().now;
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(since).count()};
}

namespace {

// A Gregorian calendar in `zone` (adopted). Making one reads the locale's week data, which costs
// far more than copying one already made: the last one made is kept, and copied while the zone is
// the same (the device's zone may change while the process runs).
std::unique_ptr<icu::Calendar> calendarIn(std::unique_ptr<icu::TimeZone> zone) {
    static std::mutex mutex;
    static std::unique_ptr<icu::GregorianCalendar> made;
    std::lock_guard lock(mutex);
    if (!made || made->getTimeZone() != *zone) {
        UErrorCode status = U_ZERO_ERROR;
        auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
        if (U_FAILURE(status)) return nullptr;
        made = std::move(calendar);
    }
    return std::unique_ptr<icu::Calendar>(made->clone());
}

}  // namespace

int Calendar::component(Component component, Date date) const {
    std::unique_ptr<icu::TimeZone> zone;
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().timeZone)
            zone.reset(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*overrides().timeZone)));
    }
    if (!zone) zone.reset(icu::TimeZone::createDefault());
    const std::unique_ptr<icu::Calendar> made = calendarIn(std::move(zone));
    if (!made) return 0;
    icu::Calendar& calendar = *made;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date.timeIntervalSince1970 * 1000.0, status);
    UCalendarDateFields field = UCAL_YEAR;
    int offset = 0;
    switch (component) {
        case Component::year:
            field = UCAL_EXTENDED_YEAR;  // astronomical numbering: no era to read beside it
            break;
        case Component::month:
            field = UCAL_MONTH;
            offset = 1;  // ICU counts months from 0, the platform from 1
            break;
        case Component::day:
            field = UCAL_DATE;
            break;
    }
    const int32_t value = calendar.get(field, status);
    return U_FAILURE(status) ? 0 : value + offset;
}

int Calendar::currentGregorianYear() {
    return Calendar(Identifier::gregorian).component(Component::year, Date::now());
}

void Calendar::setNowForTesting(std::optional<Date> now) {
    std::lock_guard lock(overrides().mutex);
    overrides().now = now;
}

void Calendar::setTimeZoneForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(overrides().mutex);
    overrides().timeZone = std::move(identifier);
}

}  // namespace kestrova::platform
