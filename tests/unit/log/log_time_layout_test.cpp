/*
 * Turns broken-down local times into text by date letters, by flag bits and by the braced parts of
 * file names, and compares the results with literal strings. The formatter tests start from fixed
 * LocalTime values; the conversion tests start from an instant and go through ToLocalTime, whose
 * result depends on the zone last set with UseZone, so they set it first. The last test holds
 * AppendFlagsTimeAt, which takes the instant itself, against that longer path.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log/time_layout.h"
#include "support/log_fakes.h"

namespace vesk::log {
namespace {

using testing::FixedTime;

// Friday 2025-01-31 09:05:07.042 and a Sunday afternoon, in a zone 5:30 east of UTC.
LocalTime morning() { return LocalTime{2025, 1, 31, 9, 5, 7, 42, 5, 19800, "IST"}; }
// The eighth value is the weekday counted from Sunday as 0, the ninth the offset from UTC in
// seconds: -14400 / 3600 = -4 hours, written "-0400" by O. The single-digit day and the hour past
// noon show what the morning cannot: padding of the day and the step from 15 to 3.
LocalTime afternoon() { return LocalTime{2009, 8, 2, 15, 4, 5, 7, 0, -14400, "EDT"}; }

struct LetterCase {
  const char* pattern;
  const char* morning;
  const char* afternoon;
};

class DateLetterTest : public ::testing::TestWithParam<LetterCase> {};

TEST_P(DateLetterTest, FormatsLetter) {
  EXPECT_EQ(FormatDatePattern(GetParam().pattern, morning()), GetParam().morning) << GetParam().pattern;
  EXPECT_EQ(FormatDatePattern(GetParam().pattern, afternoon()), GetParam().afternoon) << GetParam().pattern;
}

// Letters come in padded and bare pairs: for the afternoon d gives "02" and j "2", h gives "03"
// and g "3". The letter u brings its own point, so a pattern needs none before it.
INSTANTIATE_TEST_SUITE_P(
    Table, DateLetterTest,
    ::testing::Values(LetterCase{"Y", "2025", "2009"}, LetterCase{"y", "25", "09"}, LetterCase{"m", "01", "08"},
                      LetterCase{"n", "1", "8"}, LetterCase{"M", "Jan", "Aug"}, LetterCase{"F", "January", "August"},
                      LetterCase{"d", "31", "02"}, LetterCase{"j", "31", "2"}, LetterCase{"D", "Fri", "Sun"},
                      LetterCase{"l", "Friday", "Sunday"}, LetterCase{"H", "09", "15"}, LetterCase{"G", "9", "15"},
                      LetterCase{"h", "09", "03"}, LetterCase{"g", "9", "3"}, LetterCase{"i", "05", "04"},
                      LetterCase{"s", "07", "05"}, LetterCase{"u", ".042", ".007"}, LetterCase{"a", "am", "pm"},
                      LetterCase{"A", "AM", "PM"}, LetterCase{"O", "+0530", "-0400"},
                      LetterCase{"P", "+05:30", "-04:00"}, LetterCase{"T", "IST", "EDT"},
                      // Other characters stand for themselves.
                      LetterCase{"Y-m-d H:i:s", "2025-01-31 09:05:07", "2009-08-02 15:04:05"},
                      LetterCase{"Ymd", "20250131", "20090802"}, LetterCase{"x_#/. ", "x_#/. ", "x_#/. "},
                      LetterCase{"", "", ""}));

TEST(DateLetters, MidnightAndNoonOnTheTwelveHourClock) {
  LocalTime t = morning();
  // Hour 0 modulo 12 is 0, yet a twelve-hour clock shows 12, and so does hour 12 itself; only the
  // am or pm tells them apart.
  t.hour = 0;
  EXPECT_EQ(FormatDatePattern("h g a", t), "12 12 am");
  t.hour = 12;
  EXPECT_EQ(FormatDatePattern("h g A", t), "12 12 PM");
}

struct FlagsCase {
  int flags;
  const char* text;
};

// Bit 8 adds the date, 16 the time to the second and 32 the time with milliseconds, in that order
// with one space between parts. So 40 = 8 + 32 gives date and milliseconds, while the bits 1, 2, 4
// and 64 add nothing.
TEST(FlagsTime, LayoutByBits) {
  const FlagsCase cases[] = {
      {40, "2025-01-31 09:05:07.042"},
      {8, "2025-01-31"},
      {16, "09:05:07"},
      {32, "09:05:07.042"},
      {24, "2025-01-31 09:05:07"},
      {56, "2025-01-31 09:05:07 09:05:07.042"},  // time of day twice
      {0, ""},
      {1 | 2 | 4 | 64, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFlagsTime(c.flags, morning()), c.text) << c.flags;
}

// The hand-written padding of the flags layout writes what fmt's "{:0N}" writes, also for values wider
// than their field and for negative values.
TEST(FlagsTime, PaddingMatchesFmt) {
  // The sign counts towards the width: -42 in width 5 is "-0042". A value too wide is never cut,
  // so 12345 in width 4 keeps its five digits.
  const long values[] = {0, 7, 42, 999, 1000, 2025, 12345, 99999999, -1, -42, -2025};
  for (int width : {1, 2, 3, 4, 5}) {
    for (long v : values) {
      std::string got;
      AppendZeroPadded(got, v, width);
      EXPECT_EQ(got, fmt::format("{:0{}}", v, width)) << v << " in " << width;
    }
  }
  LocalTime wide{12345, 12, 31, 23, 59, 59, 999, 0, 0, "UTC"};
  EXPECT_EQ(FormatFlagsTime(56, wide), "12345-12-31 23:59:59 23:59:59.999");
}

struct FileCase {
  const char* pattern;
  const char* name;
};

TEST(FilePattern, ReplacesEveryBracedPart) {
  // An opening brace without a closing one leaves the name as it is, and an empty pair vanishes.
  const FileCase cases[] = {
      {"{Y-m-d}.log", "2025-01-31.log"},
      {"access-{Ymd}.log", "access-20250131.log"},
      {"error-{Ymd}.log", "error-20250131.log"},
      {"{Y}/{m}/{d}-{H}.log", "2025/01/31-09.log"},
      {"plain.log", "plain.log"},
      {"Ymd.log", "Ymd.log"},  // letters outside braces stay
      {"broken-{Ymd.log", "broken-{Ymd.log"},
      {"{}x.log", "x.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFilePattern(c.pattern, morning()), c.name) << c.pattern;
}

TEST(LocalTimeConversion, UsesTheLocalZone) {
  // (The zone's name comes from the C library as it is: platform_time_test.)
  testing::UseZone("XYZ-05:30");
  // POSIX zone strings count westward, so "XYZ-05:30" lies east of UTC: 09:05:07 + 5:30 =
  // 14:35:07.
  LocalTime t = ToLocalTime(FixedTime());
  EXPECT_EQ(FormatDatePattern("Y-m-d H:i:s u O P D", t), "2025-01-31 14:35:07 .042 +0530 +05:30 Fri");
  testing::UseZone();
  t = ToLocalTime(FixedTime());
  EXPECT_EQ(FormatDatePattern("Y-m-d H:i:s u O", t), "2025-01-31 09:05:07 .042 +0000");
}

// The division into seconds must round down: -1 ms is second -1 plus 999 ms. Rounding towards zero
// would give second 0 and a negative remainder.
TEST(LocalTimeConversion, MillisecondsBeforeTheEpochCountForward) {
  testing::UseZone();
  LocalTime t = ToLocalTime(TimePoint(std::chrono::milliseconds(-1)));
  EXPECT_EQ(FormatDatePattern("Y-m-d H:i:s u", t), "1969-12-31 23:59:59 .999");
}

// Each thread keeps the layout of its last second: entries within a second, across a second's
// boundary (also back again and before the epoch), under other flags and after a change of zone all
// read as a layout made afresh.
TEST(FlagsTime, KeptSecondReadsAsMadeAfresh) {
  using std::chrono::milliseconds;
  testing::UseZone();
  const TimePoint base = FixedTime();  // 09:05:07.042
  const auto afresh = [](int flags, TimePoint t) { return FormatFlagsTime(flags, ToLocalTime(t)); };
  const auto kept = [](int flags, TimePoint t) {
    // The leading "x" shows that the text is appended; it is cut off again before the comparison.
    std::string out = "x";
    AppendFlagsTimeAt(out, flags, t);
    return out.substr(1);
  };
  // The order matters, as each call meets what the one before left. The step of 24 hours keeps the
  // time of day but changes the date, and -1 and 0 ms would share a second if the division rounded
  // towards zero.
  const TimePoint moments[] = {base,
                               base + milliseconds(1),
                               base + milliseconds(957),  // 07.999
                               base + milliseconds(958),  // 08.000
                               base + milliseconds(957),
                               base + milliseconds(-43),  // 06.999
                               base + std::chrono::hours(24),
                               TimePoint(milliseconds(-1)),
                               TimePoint(milliseconds(0))};
  for (int flags : {40, 8, 16, 32, 56, 24, 0, 40}) {
    for (TimePoint t : moments) {
      EXPECT_EQ(kept(flags, t), afresh(flags, t)) << "flags " << flags << " at " << t.time_since_epoch().count();
    }
  }
  EXPECT_EQ(kept(40, base + milliseconds(958)), "2025-01-31 09:05:08.000");
  testing::UseZone("XYZ-05:30");
  EXPECT_EQ(kept(40, base), "2025-01-31 14:35:07.042");
  testing::UseZone();
  // The call before had the same flags and instant, so a layout kept by these alone would still
  // read 14:35:07.
  EXPECT_EQ(kept(40, base), "2025-01-31 09:05:07.042");
}

}  // namespace
}  // namespace vesk::log
