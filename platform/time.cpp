#include "platform/time.h"

#include <cstdint>
#include <mutex>

namespace vesk::platform {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date; month 1..12 (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::tm UtcCalendar(std::time_t t) {
  const std::int64_t secs = static_cast<std::int64_t>(t);
  const std::int64_t days = floor_div(secs, kSecondsPerDay);
  const std::int64_t rest = secs - days * kSecondsPerDay;
  // The date of the day count (H. Hinnant's civil_from_days).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);

  std::tm tm{};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(m - 1);
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(rest / 3600);
  tm.tm_min = static_cast<int>(rest % 3600 / 60);
  tm.tm_sec = static_cast<int>(rest % 60);
  tm.tm_wday = static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  tm.tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
  return tm;
}

std::time_t FromUtcCalendar(std::tm& tm) {
  // Months carry into years first; every other field carries through the count of seconds.
  std::int64_t year = 1900 + static_cast<std::int64_t>(tm.tm_year) + floor_div(tm.tm_mon, 12);
  std::int64_t month = tm.tm_mon - floor_div(tm.tm_mon, 12) * 12;
  std::int64_t days = days_from_civil(year, month + 1, 1) + tm.tm_mday - 1;
  std::int64_t secs = days * kSecondsPerDay + static_cast<std::int64_t>(tm.tm_hour) * 3600 +
                      static_cast<std::int64_t>(tm.tm_min) * 60 + tm.tm_sec;
  auto t = static_cast<std::time_t>(secs);
  tm = UtcCalendar(t);
  return t;
}

namespace {

LocalCalendar convert_local(std::time_t t) {
  LocalCalendar out;
  // The C library keeps zone names in storage it fills on demand; converting and copying the name
  // under one lock keeps every thread's reads ordered after that fill.
  static std::mutex zone_mu;
  std::lock_guard lock(zone_mu);
#ifdef _WIN32
  // The local fields read as UTC are ahead of the moment by the zone's offset, daylight saving included.
  // The C runtime converts no moment before 1970: those take the offset of 1970's first moment.
  if (localtime_s(&out.tm, &t) == 0) {
    std::tm as_utc = out.tm;
    out.utc_offset_seconds = static_cast<long>(FromUtcCalendar(as_utc) - t);
  } else {
    std::time_t epoch = 0;
    localtime_s(&out.tm, &epoch);
    std::tm as_utc = out.tm;
    out.utc_offset_seconds = static_cast<long>(FromUtcCalendar(as_utc));
    out.tm = UtcCalendar(t + out.utc_offset_seconds);
  }
  const int index = out.tm.tm_isdst > 0 ? 1 : 0;
#ifdef _MSC_VER
  char name[64] = {};
  std::size_t length = 0;
  if (_get_tzname(&length, name, sizeof name, index) == 0) out.zone = name;
#else
  if (const char* name = _tzname[index]) out.zone = name;  // MinGW's msvcrt has no _get_tzname
#endif
#else
  localtime_r(&t, &out.tm);
  out.zone = out.tm.tm_zone ? out.tm.tm_zone : "";
  out.utc_offset_seconds = out.tm.tm_gmtoff;
#endif
  return out;
}

#ifdef __GLIBC__
// What the C library's zone state shows of itself: a change of zone (the TZ variable read again by
// tzset or a function that calls it) changes the names or the standard offset. Read without the
// library's lock: a read during a change gives a stamp that matches nothing kept, so a conversion.
struct ZoneStamp {
  const char* standard_name = nullptr;
  const char* daylight_name = nullptr;
  long standard_offset = 0;
  int has_daylight = 0;
  bool operator==(const ZoneStamp&) const = default;
};

ZoneStamp zone_stamp() { return ZoneStamp{tzname[0], tzname[1], timezone, daylight}; }

// Whether `c` is what the zone of `stamp` gives: the C library names a result by the zone's own name
// strings (tm_zone is tzname[isdst]) and, in standard time, with the zone's standard offset. A conversion made while another zone
// was in force (a change and a change back around it) fails this and is not kept.
bool fits_stamp(const LocalCalendar& c, const ZoneStamp& stamp) {
  if (c.tm.tm_isdst > 0) return c.tm.tm_zone == stamp.daylight_name;
  return c.tm.tm_zone == stamp.standard_name && c.tm.tm_gmtoff == -stamp.standard_offset;
}

// The last conversion of this thread: log entries convert the same second again and again.
struct LastConversion {
  bool valid = false;
  std::time_t t = 0;
  ZoneStamp stamp;
  LocalCalendar calendar;
};
#endif

}  // namespace

LocalCalendar LocalCalendarOf(std::time_t t) {
#ifndef __GLIBC__
  // Other C libraries may name results and keep their zone state otherwise: every call converts.
  return convert_local(t);
#else
  thread_local LastConversion last;
  const ZoneStamp before = zone_stamp();
  if (last.valid && last.t == t && last.stamp == before) return last.calendar;
  LocalCalendar out = convert_local(t);
  // Kept only when the zone did not change around the conversion (the first one may set the state up)
  // and the result is that zone's.
  const ZoneStamp after = zone_stamp();
  last.valid = before == after && fits_stamp(out, after);
  last.t = t;
  last.stamp = after;
  last.calendar = out;
  return out;
#endif
}

}  // namespace vesk::platform
