// The calendar answers the Gregorian year of now, which tests fix, in the device's time zone.

#include <gtest/gtest.h>

#include <ctime>

#include "kestrova/platform/foundation/Calendar.h"

using namespace kestrova::platform;

namespace {

class CalendarTest : public ::testing::Test {
protected:
    void TearDown() override {
        Calendar::setNowForTesting(std::nullopt);
        Calendar::setTimeZoneForTesting(std::nullopt);
    }
};

TEST_F(CalendarTest, TheCurrentYearFollowsTheFixedNowInTheDevicesTimeZone) {
    // 2030-12-31 20:00:00 UTC is already 2031-01-01 02:00 in Dhaka (UTC+6).
    const Date newYearsEve{1924977600};
    Calendar::setNowForTesting(newYearsEve);
    Calendar::setTimeZoneForTesting("UTC");
    EXPECT_EQ(Calendar::currentGregorianYear(), 2030);
    const Calendar gregorian(Calendar::Identifier::gregorian);
    EXPECT_EQ(gregorian.component(Calendar::Component::month, Date::now()), 12);
    EXPECT_EQ(gregorian.component(Calendar::Component::day, Date::now()), 31);
    Calendar::setTimeZoneForTesting("Asia/Dhaka");
    EXPECT_EQ(Calendar::currentGregorianYear(), 2031);
    EXPECT_EQ(gregorian.component(Calendar::Component::month, Date::now()), 1);
    EXPECT_EQ(Date::now().timeIntervalSince1970, newYearsEve.timeIntervalSince1970);
}

TEST_F(CalendarTest, WithoutAFixedNowItIsTheSystemsYear) {
    Calendar::setTimeZoneForTesting("UTC");
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int year = Calendar::currentGregorianYear();
    // Around midnight of New Year's Eve the two reads may straddle it.
    EXPECT_TRUE(year == utc.tm_year + 1900 || year == utc.tm_year + 1901) << year;
}

}  // namespace
