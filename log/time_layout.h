// Time texts of the logger: the layout chosen by the `flags` bits, and date patterns made of letters
// (used by `timeFormat` and inside the braces of file-name patterns).
//
// Date-pattern letters: Y four-digit year, y two-digit year, m two-digit month, n month without
// leading zero, M short month name, F full month name, d two-digit day, j day without leading zero,
// D short weekday name, l full weekday name, H hour 00-23, G hour without leading zero, h hour 01-12,
// g that hour without leading zero, i minutes, s seconds, u milliseconds with a leading dot, a/A am or
// pm in small/capital letters, O/P zone offset without/with colon, T zone abbreviation. Every other
// character stands for itself. So "Y-m-d H:i:s" gives "2025-01-31 09:05:07".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vesk::log {

// A moment broken down in the local time zone.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;  // 0 = Sunday
  long utc_offset_seconds = 0;
  std::string zone = "UTC";  // abbreviation
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point t);

// Appends `value` in decimal with leading zeros up to `width` digits, as fmt's "{:0N}" writes it.
void AppendZeroPadded(std::string& out, long value, int width);

// The layout of the `flags` bits 8 (date), 16 (time) and 32 (time with milliseconds), joined by spaces.
std::string FormatFlagsTime(int flags, const LocalTime& t);
// The same layout appended to `out`.
void AppendFlagsTime(std::string& out, int flags, const LocalTime& t);

// The same layout of the moment `t` in the local time zone. Entries come many to a second: each thread
// keeps the layout of its last second and writes only the milliseconds anew.
void AppendFlagsTimeAt(std::string& out, int flags, std::chrono::system_clock::time_point t);

// `pattern` with every date letter replaced (see the list above).
std::string FormatDatePattern(std::string_view pattern, const LocalTime& t);

// A file-name pattern: every part in braces replaced by the date pattern it holds; text outside braces
// and an unclosed brace stay as they are. "access-{Ymd}.log" gives "access-20250131.log".
std::string ExpandFilePattern(std::string_view pattern, const LocalTime& t);

}  // namespace vesk::log
