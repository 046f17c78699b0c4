// Validators and ranges of static-file answers: HTTP dates, entity tags, 304 decisions, byte ranges.
#include <gtest/gtest.h>

#include "http/static/conditional.h"

namespace vesk::http {
namespace {

// The instant shared by the date, 304 and range tables. It is also the modification time in kFile,
// so header dates one second either side of 08:49:37 show whether a comparison is by order or by
// equality.
constexpr std::time_t kNov1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// 1709164800 is exactly 19782 days of 86400 seconds, hence midnight, and 19782 is a multiple of 7,
// hence the same weekday as the epoch, Thursday. It also makes the formatter produce a leap day.
TEST(HttpDateTest, FormatsImfFixdate) {
  EXPECT_EQ(FormatHttpDate(kNov1994), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(1709164800), "Thu, 29 Feb 2024 00:00:00 GMT");
}

// The accepted forms are the fixed-length date, the older one with a full weekday name and
// two-digit year (94 is read as 1994, 24 as 2024), and the asctime form. The last pads the day to
// two columns, so "Nov  6" parses while "Nov 6" does not. Outer spaces are tolerated, but trailing
// words, another zone name and days missing from the calendar are refused.
TEST(HttpDateTest, ParsesTheThreeFormsAndNothingElse) {
  const std::vector<std::pair<std::string, std::optional<std::time_t>>> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994},
      {"  Sun, 06 Nov 1994 08:49:37 GMT ", kNov1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov1994},
      {"Sun Nov  6 08:49:37 1994", kNov1994},
      {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
      {"Thursday, 29-Feb-24 00:00:00 GMT", 1709164800},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT extra", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseHttpDate(text), want) << text;
}

// The double quotes are part of the tag itself. Both numbers are written in hex without padding,
// 0x10 and 0xff giving 10-ff, and a change in either one alone must give a new tag.
TEST(EntityTagTest, QuotedHexOfTimeAndSize) {
  EXPECT_EQ(MakeEntityTag(0x10, 0xff), "\"10-ff\"");
  EXPECT_NE(MakeEntityTag(1, 5), MakeEntityTag(2, 5));
  EXPECT_NE(MakeEntityTag(1, 5), MakeEntityTag(1, 6));
}

// The file that the 304 and range tables are judged against. Its tag includes the quotes, which is
// why the bare abc-10 does not match.
const FileValidators kFile{"\"abc-10\"", kNov1994};

TEST(NotModifiedTest, Table) {
  struct Case {
    std::string inm, ims;
    bool not_modified;
  };
  // A date equal to or later than the file's time means not modified; one second earlier means the
  // client's copy is stale.
  const std::string at = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string later = "Sun, 06 Nov 1994 08:49:38 GMT";
  const std::string earlier = "Sun, 06 Nov 1994 08:49:36 GMT";
  const std::vector<Case> cases = {
      {"", "", false},
      {"\"abc-10\"", "", true},
      {"W/\"abc-10\"", "", true},  // weak comparison
      {"\"x\", \"abc-10\"", "", true},
      {" \"x\" ,W/\"abc-10\" ", "", true},
      {"*", "", true},
      {"\"abc-11\"", "", false},
      {"abc-10", "", false},         // not an entity tag
      {"\"abc-11\"", later, false},  // If-None-Match alone decides
      {"", at, true},
      {"", later, true},
      {"", earlier, false},
      {"", "not a date", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotModified({c.inm, c.ims}, kFile), c.not_modified) << c.inm << " | " << c.ims;
  }
}

// A range header with the expected decision. The last two fields are a start offset and a byte
// count, not a last position: bytes=10-19 is written 10, 10.
struct RangeCase {
  std::string range;
  std::string if_range;
  std::uint64_t size;
  RangeOutcome outcome;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

class DecideRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DecideRangeTest, Decides) {
  const RangeCase& c = GetParam();
  RangeDecision d = DecideRange(c.range, c.if_range, kFile, c.size);
  EXPECT_EQ(d.outcome, c.outcome) << c.range << " | " << c.if_range;
  // Offsets are compared for partial answers only, as the other rows leave them at their defaults.
  if (c.outcome == RangeOutcome::Partial) {
    EXPECT_EQ(d.first, c.first) << c.range;
    EXPECT_EQ(d.length, c.length) << c.range;
  }
}

using RO = RangeOutcome;
// With 1000 bytes, a suffix of 100 starts at 1000 - 100 = 900, and one of 2000 is cut to the whole
// file, still as a partial answer. An end past the file is cut to 999, so 900-5000 yields 100
// bytes. Numbers too large for 64 bits act as positions beyond the end and must not wrap. The
// final row fixes the order of checks: a failed If-Range drops the range before its start is found
// to be unsatisfiable.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideRangeTest,
    ::testing::Values(
        RangeCase{"", "", 1000, RO::Whole}, RangeCase{"bytes=0-99", "", 1000, RO::Partial, 0, 100},
        RangeCase{"bytes=0-0", "", 1000, RO::Partial, 0, 1}, RangeCase{"bytes=500-", "", 1000, RO::Partial, 500, 500},
        RangeCase{"bytes=999-", "", 1000, RO::Partial, 999, 1},
        RangeCase{"bytes=-100", "", 1000, RO::Partial, 900, 100},
        RangeCase{"bytes=-2000", "", 1000, RO::Partial, 0, 1000},
        RangeCase{"bytes=900-5000", "", 1000, RO::Partial, 900, 100},
        RangeCase{"bytes=0-99999999999999999999999", "", 1000, RO::Partial, 0, 1000},
        RangeCase{" BYTES = 10-19 ", "", 1000, RO::Partial, 10, 10},
        RangeCase{"bytes=10-19,", "", 1000, RO::Partial, 10, 10}, RangeCase{"bytes=1000-", "", 1000, RO::Unsatisfiable},
        RangeCase{"bytes=1000-2000", "", 1000, RO::Unsatisfiable},
        RangeCase{"bytes=99999999999999999999999-", "", 1000, RO::Unsatisfiable},
        RangeCase{"bytes=-0", "", 1000, RO::Unsatisfiable}, RangeCase{"bytes=0-", "", 0, RO::Unsatisfiable},
        RangeCase{"bytes=-5", "", 0, RO::Unsatisfiable},
        // ignored: several ranges, other units, malformed forms
        RangeCase{"bytes=0-9,20-29", "", 1000, RO::Whole}, RangeCase{"items=0-9", "", 1000, RO::Whole},
        RangeCase{"bytes=", "", 1000, RO::Whole}, RangeCase{"bytes=abc", "", 1000, RO::Whole},
        RangeCase{"bytes=5-4", "", 1000, RO::Whole}, RangeCase{"bytes=1-2-3", "", 1000, RO::Whole},
        RangeCase{"bytes=-", "", 1000, RO::Whole}, RangeCase{"bytes=+1-2", "", 1000, RO::Whole},
        RangeCase{"bytes 0-9", "", 1000, RO::Whole},
        // If-Range: the current strong tag or the exact date keeps the range
        RangeCase{"bytes=0-9", "\"abc-10\"", 1000, RO::Partial, 0, 10},
        RangeCase{"bytes=0-9", "\"other\"", 1000, RO::Whole}, RangeCase{"bytes=0-9", "W/\"abc-10\"", 1000, RO::Whole},
        RangeCase{"bytes=0-9", "Sun, 06 Nov 1994 08:49:37 GMT", 1000, RO::Partial, 0, 10},
        RangeCase{"bytes=0-9", "Sun, 06 Nov 1994 08:49:38 GMT", 1000, RO::Whole},
        RangeCase{"bytes=0-9", "junk", 1000, RO::Whole}, RangeCase{"bytes=5000-", "\"other\"", 1000, RO::Whole}));

// The header names the last byte inclusively, first + length - 1: 0 + 100 - 1 = 99. An
// unsatisfiable range has no positions to name, so a star takes their place and the full size
// still follows.
TEST(ContentRangeTest, PartialAndUnsatisfiable) {
  EXPECT_EQ(ContentRange({RangeOutcome::Partial, 0, 100}, 1000), "bytes 0-99/1000");
  EXPECT_EQ(ContentRange({RangeOutcome::Partial, 999, 1}, 1000), "bytes 999-999/1000");
  EXPECT_EQ(ContentRange({RangeOutcome::Unsatisfiable}, 1000), "bytes */1000");
}

}  // namespace
}  // namespace vesk::http
