/*
 * Writes moments as text, either in the fixed layout chosen by flag bits or by a pattern of
 * letters. A time point is first split into whole seconds and milliseconds; the platform call
 * turns the seconds into calendar fields, and both parts join in a LocalTime that the formatters
 * read. AppendFlagsTimeAt takes the moment itself and reuses the text of the thread's last second,
 * the only state kept between calls.
 */
#include "log/time_layout.h"

#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "log/digits.h"
#include "platform/time.h"

namespace vesk::log {
namespace {

// Indexed by month minus 1; the weekday table below starts at Sunday, as tm_wday does.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Needs a name of at least three letters; "May" is the shortest here.
std::string_view short_name(const char* full) { return std::string_view(full, 3); }

// Hours 0 and 12 both give 12, and 13 gives 1.
int hour12(int hour) {
  int h = hour % 12;
  return h == 0 ? 12 : h;
}

// The sign is taken off first so that it survives an hour part of zero: -1800 gives "-00:30", and
// -19800 gives "-05:30", or "-0530" without the colon. Seconds beyond a whole minute are dropped.
std::string zone_offset(long seconds, bool colon) {
  char sign = seconds < 0 ? '-' : '+';
  long abs = seconds < 0 ? -seconds : seconds;
  long hours = abs / 3600, minutes = (abs % 3600) / 60;
  return colon ? fmt::format("{}{:02}:{:02}", sign, hours, minutes) : fmt::format("{}{:02}{:02}", sign, hours, minutes);
}

}  // namespace

namespace {

// A moment as whole seconds and the milliseconds after them (0 to 999, also before 1970).
struct SplitTime {
  std::time_t seconds;
  int milliseconds;
};

SplitTime split_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms_total = floor<milliseconds>(t.time_since_epoch()).count();
  // Integer division rounds toward zero, so negative totals are shifted by 999 to round down. For
  // -1 ms this gives second -1 and 999 ms; for -1000 ms it gives second -1 and 0 ms.
  auto secs = static_cast<std::time_t>(ms_total >= 0 ? ms_total / 1000 : (ms_total - 999) / 1000);
  return {secs, static_cast<int>(ms_total - static_cast<long long>(secs) * 1000)};
}

// Takes the calendar by value so that the zone text can be moved out of it. In std::tm years count
// from 1900 and months from 0, so 125 and 0 become 2025 and 1.
LocalTime local_time_of(platform::LocalCalendar local, int millis) {
  const std::tm& tm = local.tm;
  LocalTime lt;
  lt.zone = std::move(local.zone);
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.millisecond = millis;
  lt.weekday = tm.tm_wday;
  lt.utc_offset_seconds = local.utc_offset_seconds;
  return lt;
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  const SplitTime split = split_time(t);
  return local_time_of(platform::LocalCalendarOf(split.seconds), split.milliseconds);
}

std::string FormatFlagsTime(int flags, const LocalTime& t) {
  std::string out;
  AppendFlagsTime(out, flags, t);
  return out;
}

namespace {

// `value` (0 <= value < 10^width) in exactly `width` digits at `p`; gives the end.
char* put_digits(char* p, int value, int width) { return PutFixedDigits(p, static_cast<unsigned>(value), width); }

// Tests whether each number fits its digits, not whether the date exists: a leap second of 60
// passes. The fast path relies on this, since put_digits writes a fixed width.
bool fits_fields(const LocalTime& t) {
  return t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 99 && t.day >= 0 && t.day <= 99 && t.hour >= 0 &&
         t.hour <= 99 && t.minute >= 0 && t.minute <= 99 && t.second >= 0 && t.second <= 99 && t.millisecond >= 0 &&
         t.millisecond <= 999;
}

}  // namespace

void AppendFlagsTime(std::string& out, int flags, const LocalTime& t) {
  // Every field within its width (any real clock): the layout is put together on the stack and
  // appended at once, the same bytes as the field-by-field appends below.
  if (fits_fields(t)) {
    // The longest layout, with all three bits set, takes 10 + 9 + 13 = 32 characters, separating
    // spaces included.
    char text[48];
    char* p = text;
    auto separate = [&] {
      if (p != text) *p++ = ' ';
    };
    auto clock = [&] {
      separate();
      p = put_digits(p, t.hour, 2);
      *p++ = ':';
      p = put_digits(p, t.minute, 2);
      *p++ = ':';
      p = put_digits(p, t.second, 2);
    };
    if (flags & 8) {
      p = put_digits(p, t.year, 4);
      *p++ = '-';
      p = put_digits(p, t.month, 2);
      *p++ = '-';
      p = put_digits(p, t.day, 2);
    }
    if (flags & 16) clock();
    // Bits 16 and 32 do not exclude each other: with both set the clock appears twice, as in
    // "09:05:07 09:05:07.123".
    if (flags & 32) {
      clock();
      *p++ = '.';
      p = put_digits(p, t.millisecond, 3);
    }
    out.append(text, static_cast<std::size_t>(p - text));
    return;
  }
  // `out` may already hold text, so a space depends on what this call has added, not on whether
  // `out` is empty. On this path an oversized field grows instead of being cut: the year 12025
  // takes five digits.
  const std::size_t start = out.size();
  auto separate = [&] {
    if (out.size() > start) out += ' ';
  };
  if (flags & 8) {
    separate();
    AppendZeroPadded(out, t.year, 4);
    out += '-';
    AppendZeroPadded(out, t.month, 2);
    out += '-';
    AppendZeroPadded(out, t.day, 2);
  }
  if (flags & (16 | 32)) {
    auto clock = [&] {
      separate();
      AppendZeroPadded(out, t.hour, 2);
      out += ':';
      AppendZeroPadded(out, t.minute, 2);
      out += ':';
      AppendZeroPadded(out, t.second, 2);
    };
    if (flags & 16) clock();
    if (flags & 32) {
      clock();
      out += '.';
      AppendZeroPadded(out, t.millisecond, 3);
    }
  }
}

namespace {

// The flags layout of one second on this thread, without its milliseconds. Keyed by the local
// calendar fields rather than by the moment, so that a change of time zone is seen at once.
struct SecondLayout {
  // Makes the first comparison on a thread fail, whatever the fields hold.
  bool valid = false;
  int flags = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // With bit 32 this ends in the dot before the milliseconds.
  std::string text;

  void Keep(int f, const std::tm& tm) {
    valid = true;
    flags = f;
    year = tm.tm_year;
    month = tm.tm_mon;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
  }
  // The flags are part of the key, as they change the text. An hour repeated when clocks go back
  // matches too, which is right because the layout shows no zone.
  bool Matches(int f, const std::tm& tm) const {
    return valid && flags == f && second == tm.tm_sec && minute == tm.tm_min && hour == tm.tm_hour &&
           day == tm.tm_mday && month == tm.tm_mon && year == tm.tm_year;
  }
};

}  // namespace

void AppendFlagsTimeAt(std::string& out, int flags, std::chrono::system_clock::time_point t) {
  const SplitTime split = split_time(t);
  platform::LocalCalendar local = platform::LocalCalendarOf(split.seconds);
  thread_local SecondLayout last;
  const bool millis = (flags & 32) != 0;
  if (!last.Matches(flags, local.tm)) {
    // Copied because `local` is moved away in the next call, while Keep still needs the fields.
    const std::tm tm = local.tm;
    last.text.clear();
    AppendFlagsTime(last.text, flags, local_time_of(std::move(local), 0));
    // With bit 32 the layout ends in the three digits of the milliseconds, written per entry.
    if (millis) last.text.resize(last.text.size() - 3);
    last.Keep(flags, tm);
  }
  if (!millis) {
    out += last.text;
    return;
  }
  char text[64];
  const std::size_t n = last.text.size();
  // Usual layouts need 32 characters at most; only fields wider than normal can lead here.
  if (n + 3 > sizeof text) {
    out += last.text;
    AppendZeroPadded(out, split.milliseconds, 3);
    return;
  }
  std::memcpy(text, last.text.data(), n);
  // split_time keeps the milliseconds within 0 to 999, so three digits always suffice.
  PutFixedDigits(text + n, static_cast<unsigned>(split.milliseconds), 3);
  out.append(text, n + 3);
}

void AppendZeroPadded(std::string& out, long value, int width) {
  if (value < 0) {
    out += fmt::format("{:0{}}", value, width);  // the sign comes first, as fmt pads it
    return;
  }
  // The usual case, a value that fits its field: exactly `width` digits, appended at once.
  static constexpr long kFits[] = {1, 10, 100, 1000, 10000};
  // The width is checked first because it indexes kFits. At width 3, 999 is written here and 1000
  // goes on to the general case below.
  if (width >= 1 && width <= 4 && value < kFits[width]) {
    char field[4];
    out.append(field, static_cast<std::size_t>(PutFixedDigits(field, static_cast<unsigned>(value), width) - field));
    return;
  }
  // The digits, then the padding and the digits appended in two runs.
  char digits[kMaxDecimalDigits];
  char* const end = digits + sizeof digits;
  const char* p = PutDecimalBefore(end, static_cast<unsigned long long>(value));
  const long n = end - p;
  // For 7 at width 6 there is one digit, so five zeros come first. A value longer than the width
  // gets no padding and is written whole.
  if (width > n) out.append(static_cast<std::size_t>(width - n), '0');
  out.append(p, static_cast<std::size_t>(n));
}

std::string FormatDatePattern(std::string_view pattern, const LocalTime& t) {
  std::string out;
  // The remainders limit both indexes only from above, so the month must be at least 1 and the
  // weekday not negative.
  const char* month = kMonthNames[(t.month - 1) % 12];
  const char* weekday = kWeekdayNames[t.weekday % 7];
  for (char c : pattern) {
    switch (c) {
      case 'Y': out += fmt::format("{:04}", t.year); break;
      case 'y': out += fmt::format("{:02}", t.year % 100); break;
      case 'm': out += fmt::format("{:02}", t.month); break;
      case 'n': out += std::to_string(t.month); break;
      case 'M': out += short_name(month); break;
      case 'F': out += month; break;
      case 'd': out += fmt::format("{:02}", t.day); break;
      case 'j': out += std::to_string(t.day); break;
      case 'D': out += short_name(weekday); break;
      case 'l': out += weekday; break;
      case 'H': out += fmt::format("{:02}", t.hour); break;
      case 'G': out += std::to_string(t.hour); break;
      case 'h': out += fmt::format("{:02}", hour12(t.hour)); break;
      case 'g': out += std::to_string(hour12(t.hour)); break;
      case 'i': out += fmt::format("{:02}", t.minute); break;
      case 's': out += fmt::format("{:02}", t.second); break;
      case 'u': out += fmt::format(".{:03}", t.millisecond); break;
      case 'a': out += t.hour < 12 ? "am" : "pm"; break;
      case 'A': out += t.hour < 12 ? "AM" : "PM"; break;
      case 'O': out += zone_offset(t.utc_offset_seconds, false); break;
      case 'P': out += zone_offset(t.utc_offset_seconds, true); break;
      case 'T': out += t.zone; break;
      // Patterns have no escape character, so plain words are not kept as they are: on a Friday at
      // 9 o'clock "log" becomes "Fridayo9".
      default: out += c; break;
    }
  }
  return out;
}

std::string ExpandFilePattern(std::string_view pattern, const LocalTime& t) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    // The first closing brace ends the part, so braces do not nest. In "access-{Ymd}.log" the
    // braces are at 7 and 11, "Ymd" is expanded and the scan goes on at 12.
    std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out += pattern.substr(i, open - i);
    out += FormatDatePattern(pattern.substr(open + 1, close - open - 1), t);
    i = close + 1;
  }
  // Adds whatever follows the last complete pair, including an unclosed brace. At the very end of
  // the pattern this is an empty piece.
  out += pattern.substr(i);
  return out;
}

}  // namespace vesk::log
