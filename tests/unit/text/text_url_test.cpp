// The URL codec: hex digits, decoding with and without "+" as a space, broken escapes (refused, or kept),
// and the three escaping sets with upper-case hex.
#include <gtest/gtest.h>

#include <string>

#include "text/url.h"

namespace vesk::text {
namespace {

// Goes through all 256 byte values, so bytes that are negative in a signed char are covered too.
// Whatever is in neither digit string must give -1.
TEST(HexDigitValueTest, EveryByte) {
  const std::string lower = "0123456789abcdef", upper = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int expected = -1;
    if (auto at = lower.find(c); at != std::string::npos) expected = static_cast<int>(at);
    // The decimal digits stand at the same index in both strings, so this second lookup gives them
    // the same value again.
    if (auto at = upper.find(c); at != std::string::npos) expected = static_cast<int>(at);
    EXPECT_EQ(HexDigitValue(c), expected) << b;
  }
}

struct DecodeCase {
  std::string in;
  bool plus_as_space;
  std::size_t broken_at;  // kNoBrokenEscape when the text decodes whole
  std::string out;        // also what is left in the output after a broken escape
};

// Shared by the two tests below. `broken_at` counts bytes of the input, not of the output: in
// "/ok%20/bad%zz/rest" the bad escape starts at 3 + 3 + 4 = 10, while only 8 decoded bytes stand
// before it. Decoding stops there, so "/rest" is not in the output. Strings with a NUL byte need
// an explicit length, or they would end at it.
const DecodeCase kDecodeCases[] = {
    {"", false, kNoBrokenEscape, ""},
    {"/plain/path", false, kNoBrokenEscape, "/plain/path"},
    {"/a%20b", false, kNoBrokenEscape, "/a b"},
    {"%2Fstart", false, kNoBrokenEscape, "/start"},
    {"end%2f", false, kNoBrokenEscape, "end/"},
    {"%41%42%43", false, kNoBrokenEscape, "ABC"},
    {"%00%ff", false, kNoBrokenEscape, std::string("\0\xff", 2)},
    {"a+b", false, kNoBrokenEscape, "a+b"},
    {"a+b+", true, kNoBrokenEscape, "a b "},
    {"%2B+%2b", true, kNoBrokenEscape, "+ +"},
    {"/x%4", false, 2, "/x"},
    {"/x%", false, 2, "/x"},
    {"%", true, 0, ""},
    {"/ok%20/bad%zz/rest", false, 10, "/ok /bad"},
    {"+%g0", true, 1, " "},
    {"a%4g", true, 1, "a"},
    {"%%41", false, 0, ""},
};

TEST(PercentDecodeTest, Table) {
  for (const auto& c : kDecodeCases) {
    // The old content must be gone afterwards, also when the input is empty or its first byte is a
    // broken escape.
    std::string out = "stale";
    EXPECT_EQ(PercentDecode(c.in, out, c.plus_as_space), c.broken_at == kNoBrokenEscape) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(AppendPercentDecodedTest, TellsWhereTheBrokenEscapeIsAndKeepsWhatWasThere) {
  for (const auto& c : kDecodeCases) {
    // Unlike PercentDecode, this form adds to the string, so the prefix must survive both success
    // and failure.
    std::string out = "kept:";
    EXPECT_EQ(AppendPercentDecoded(c.in, out, c.plus_as_space), c.broken_at) << c.in;
    EXPECT_EQ(out, "kept:" + c.out) << c.in;
  }
}

// Only the "%" of a broken escape is passed through, and decoding goes on at the very next byte.
// In "%%41" the first "%" is kept and "%41" then becomes "A"; in "x%4+" the plus after the broken
// escape still turns into a space.
TEST(PercentDecodeKeepingBrokenTest, Table) {
  const struct {
    std::string in;
    bool plus_as_space;
    std::string out;
  } cases[] = {
      {"", true, ""},
      {"pass+word%5B%5d", true, "pass word[]"},
      {"pass+word", false, "pass+word"},
      {"a%zz%41%", true, "a%zzA%"},
      {"%%41", true, "%A"},
      {"%4", true, "%4"},
      {"x%4+", true, "x%4 "},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecodeKeepingBroken(c.in, c.plus_as_space), c.out) << c.in;
}

struct EncodeCase {
  std::string raw;
  std::string segment;  // EscapePathSegment
  std::string path;     // EscapePath
  std::string query;    // EscapeQueryValue
};

// The slash and "$&+,:;=@!'()*" stay bare only in a path. A space becomes "+" only in a query
// value, where a real plus is written "%2B" so the two stay apart.
const EncodeCase kEncodeCases[] = {
    {"", "", "", ""},
    {"aZ09-_.~", "aZ09-_.~", "aZ09-_.~", "aZ09-_.~"},
    {"a b", "a%20b", "a%20b", "a+b"},
    {"a/b", "a%2Fb", "a/b", "a%2Fb"},
    {"?#%", "%3F%23%25", "%3F%23%25", "%3F%23%25"},
    {"$&+,:;=@!'()*", "%24%26%2B%2C%3A%3B%3D%40%21%27%28%29%2A", "$&+,:;=@!'()*",
     "%24%26%2B%2C%3A%3B%3D%40%21%27%28%29%2A"},
    {"javascript:alert(1)", "javascript%3Aalert%281%29", "javascript:alert(1)", "javascript%3Aalert%281%29"},
    {"\"><img", "%22%3E%3Cimg", "%22%3E%3Cimg", "%22%3E%3Cimg"},
    {"{\"x\":1}", "%7B%22x%22%3A1%7D", "%7B%22x%22:1%7D", "%7B%22x%22%3A1%7D"},
    {"\xC3\xA9", "%C3%A9", "%C3%A9", "%C3%A9"},
    {std::string("\0\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF", "%00%7F%FF"},
};

TEST(EscapeTest, EachSetLeavesItsOwnBytes) {
  for (const auto& c : kEncodeCases) {
    EXPECT_EQ(EscapePathSegment(c.raw), c.segment) << c.raw;
    EXPECT_EQ(EscapePath(c.raw), c.path) << c.raw;
    EXPECT_EQ(EscapeQueryValue(c.raw), c.query) << c.raw;
  }
}

// Each escaped form must be decoded in its own mode. EscapePath leaves "+" bare, so reading "+" as
// a space there would damage the row with "$&+,". PercentDecode replaces `back` on each call, so
// it can be reused.
TEST(EscapeTest, DecodesBack) {
  for (const auto& c : kEncodeCases) {
    std::string back;
    ASSERT_TRUE(PercentDecode(c.segment, back)) << c.segment;
    EXPECT_EQ(back, c.raw);
    ASSERT_TRUE(PercentDecode(c.path, back)) << c.path;
    EXPECT_EQ(back, c.raw);
    ASSERT_TRUE(PercentDecode(c.query, back, /*plus_as_space=*/true)) << c.query;
    EXPECT_EQ(back, c.raw);
  }
}

}  // namespace
}  // namespace vesk::text
