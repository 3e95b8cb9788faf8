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

int Calendar::component(Component component, Date date) const {
    std::unique_ptr<icu::TimeZone> zone;
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().timeZone)
            zone.reset(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*overrides().timeZone)));
    }
    if (!zone) zone.reset(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), status);  // the calendar adopts the zone
    if (U_FAILURE(status)) return 0;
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
