// Calendar conversions under one name on every system: UTC by arithmetic (so that every date, also
// one before 1970, converts alike everywhere), the local time zone through the C library.
#pragma once

#include <ctime>
#include <string>

namespace vesk::platform {

// `t` broken down in UTC, weekday and day of the year included, as gmtime gives it.
std::tm UtcCalendar(std::time_t t);

// The moment that the UTC calendar fields of `tm` name, as timegm gives it: fields out of their range
// carry over (the 30th of February is the 2nd of March) and `tm` is rewritten with the carried fields.
std::time_t FromUtcCalendar(std::tm& tm);

// A moment broken down in the local time zone, with that zone's offset east of UTC and its name.
struct LocalCalendar {
  std::tm tm{};
  long utc_offset_seconds = 0;
  std::string zone;  // an abbreviation ("CET") where the system has one, else the zone's name
};

// Safe for concurrent use: the C library's zone state is read under a lock of its own.
LocalCalendar LocalCalendarOf(std::time_t t);

}  // namespace vesk::platform
