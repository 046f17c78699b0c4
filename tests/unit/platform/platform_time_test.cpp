// Calendar conversions: UTC both ways, with the carrying of fields out of range that HTTP date parsing
// relies on, and local time with its zone offset and name from the TZ setting.
#include <gtest/gtest.h>

#include "platform/time.h"
#include "support/system.h"

namespace vesk::platform {
namespace {

struct UtcCase {
  std::time_t t;
  int year, month, day, hour, minute, second, weekday, yearday;
};

TEST(UtcCalendar, BreaksMomentsDown) {
  const UtcCase cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {784111777, 1994, 11, 6, 8, 49, 37, 0, 309},   // Sun, 06 Nov 1994 08:49:37 GMT
      {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},      // a leap day of a year divisible by 400
      {4107542399, 2100, 2, 28, 23, 59, 59, 0, 58},  // 2100 is no leap year
      {-1, 1969, 12, 31, 23, 59, 59, 3, 364},        // before 1970
      {-2208988800, 1900, 1, 1, 0, 0, 0, 1, 0},
      {253402300799, 9999, 12, 31, 23, 59, 59, 5, 364},
  };
  for (const UtcCase& c : cases) {
    std::tm tm = UtcCalendar(c.t);
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.t;
    EXPECT_EQ(tm.tm_mon + 1, c.month) << c.t;
    EXPECT_EQ(tm.tm_mday, c.day) << c.t;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
    EXPECT_EQ(tm.tm_min, c.minute) << c.t;
    EXPECT_EQ(tm.tm_sec, c.second) << c.t;
    EXPECT_EQ(tm.tm_wday, c.weekday) << c.t;
    EXPECT_EQ(tm.tm_yday, c.yearday) << c.t;
    std::tm back = tm;
    EXPECT_EQ(FromUtcCalendar(back), c.t);
  }
}

TEST(FromUtcCalendar, CarriesFieldsOutOfRangeAndRewritesThem) {
  struct Case {
    int year, month, day, hour, minute, second;
    int want_month, want_day, want_hour, want_minute, want_second;
  };
  const Case cases[] = {
      {2023, 2, 30, 0, 0, 0, 3, 2, 0, 0, 0},      // the 30th of February
      {2024, 2, 30, 0, 0, 0, 3, 1, 0, 0, 0},      // ... of a leap year
      {2023, 12, 31, 23, 59, 60, 1, 1, 0, 0, 0},  // a leap second into the next year
      {2023, 13, 1, 0, 0, 0, 1, 1, 0, 0, 0},      // month 13
      {2023, 3, 0, 0, 0, 0, 2, 28, 0, 0, 0},      // day 0
      {2023, 1, 1, 25, 61, 0, 1, 2, 2, 1, 0},
  };
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    std::time_t t = FromUtcCalendar(tm);
    EXPECT_EQ(tm.tm_mon + 1, c.want_month) << c.month << "/" << c.day;
    EXPECT_EQ(tm.tm_mday, c.want_day) << c.month << "/" << c.day;
    EXPECT_EQ(tm.tm_hour, c.want_hour);
    EXPECT_EQ(tm.tm_min, c.want_minute);
    EXPECT_EQ(tm.tm_sec, c.want_second);
    std::tm again = UtcCalendar(t);
    EXPECT_EQ(again.tm_mday, tm.tm_mday);
  }
}

// The zone name as TZ gives it (Wine's C runtime keeps only its first two letters).
void ExpectZone(const std::string& zone, const std::string& want) {
  EXPECT_GE(zone.size(), 2u) << zone;
  EXPECT_EQ(zone, want.substr(0, zone.size()));
}

TEST(LocalCalendar, FollowsTheZoneSetting) {
  const std::time_t t = 1738314307;  // 2025-01-31 09:05:07 UTC
  testing::UseZone("UTC0");
  LocalCalendar utc = LocalCalendarOf(t);
  EXPECT_EQ(utc.tm.tm_hour, 9);
  EXPECT_EQ(utc.utc_offset_seconds, 0);
  ExpectZone(utc.zone, "UTC");

  testing::UseZone("XYZ-05:30");  // 5:30 east of UTC
  LocalCalendar east = LocalCalendarOf(t);
  EXPECT_EQ(east.tm.tm_hour, 14);
  EXPECT_EQ(east.tm.tm_min, 35);
  EXPECT_EQ(east.utc_offset_seconds, 19800);
  ExpectZone(east.zone, "XYZ");

  testing::UseZone("ABC+03");  // 3 hours west
  LocalCalendar west = LocalCalendarOf(t);
  EXPECT_EQ(west.tm.tm_hour, 6);
  EXPECT_EQ(west.utc_offset_seconds, -10800);
  ExpectZone(west.zone, "ABC");
  testing::UseZone();
}

}  // namespace
}  // namespace vesk::platform
