#include "platform/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Pins the process's time zone to UTC for one test and restores it after.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

struct Moment {
  std::int64_t seconds;
  WORD year, month, day, weekday, hour, minute, second;
};

}  // namespace

TEST(LocalTimeOfSeconds, GivesTheCalendarFieldsOfAMoment) {
  UtcZone utc;
  const Moment cases[] = {
      {0, 1970, 1, 1, 4, 0, 0, 0},                 // the epoch was a Thursday
      {951782400, 2000, 2, 29, 2, 0, 0, 0},        // leap day of a century year
      {1924991999, 2030, 12, 31, 2, 23, 59, 59},  // last second of a year
  };
  for (const Moment& m : cases) {
    SYSTEMTIME t{};
    ASSERT_TRUE(plat::LocalTimeOfSeconds(m.seconds, &t)) << m.seconds;
    EXPECT_EQ(t.wYear, m.year) << m.seconds;
    EXPECT_EQ(t.wMonth, m.month) << m.seconds;
    EXPECT_EQ(t.wDay, m.day) << m.seconds;
    EXPECT_EQ(t.wDayOfWeek, m.weekday) << m.seconds;
    EXPECT_EQ(t.wHour, m.hour) << m.seconds;
    EXPECT_EQ(t.wMinute, m.minute) << m.seconds;
    EXPECT_EQ(t.wSecond, m.second) << m.seconds;
    EXPECT_EQ(t.wMilliseconds, 0) << m.seconds;
  }
}

TEST(LocalTimeOfSeconds, RefusesANullRecord) { EXPECT_FALSE(plat::LocalTimeOfSeconds(0, nullptr)); }
