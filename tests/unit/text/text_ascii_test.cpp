// Trimming: each variant removes exactly its own bytes, at the ends it names, and nothing inside.
#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"

namespace vesk::text {
namespace {

// One input with the result expected from each of the three trimmers.
struct TrimCase {
  std::string in;
  std::string space_tab;     // TrimSpaceTab
  std::string space_tab_cr;  // TrimSpaceTabAndTrailingCr
  std::string ascii_space;   // TrimAsciiSpace
};

TEST(TrimTest, Variants) {
  // For "a \r", TrimSpaceTab stops at the CR and keeps everything, while the CR variant drops the
  // CR and then the space before it. A leading CR survives that variant. The \xA0 literals are
  // split because the hex escape would otherwise take the "a" as a further digit.
  const TrimCase cases[] = {
      {"", "", "", ""},
      {"a", "a", "a", "a"},
      {" \t a b \t ", "a b", "a b", "a b"},
      {" \t\t ", "", "", ""},
      {"a \r", "a \r", "a", "a"},
      {"\ra\r \r", "\ra\r \r", "\ra", "a"},
      {"\n\v\fa\f\v\n", "\n\v\fa\f\v\n", "\n\v\fa\f\v\n", "a"},
      {" a\t\nb ", "a\t\nb", "a\t\nb", "a\t\nb"},
      {std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3)},
      {"\xA0"
       "a\x85",
       "\xA0"
       "a\x85",
       "\xA0"
       "a\x85",
       "\xA0"
       "a\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpaceTab(c.in), c.space_tab) << c.in;
    EXPECT_EQ(TrimSpaceTabAndTrailingCr(c.in), c.space_tab_cr) << c.in;
    EXPECT_EQ(TrimAsciiSpace(c.in), c.ascii_space) << c.in;
  }
}

TEST(TrimCharsTest, OnlyTheSetAtTheNamedEnds) {
  // The order of characters in a set does not matter, and an empty set trims nothing. The row with
  // NUL bytes gives explicit lengths so that NUL belongs to the set; \f does not, so trimming from
  // the end stops there.
  const struct {
    std::string in;
    std::string set;
    std::string both, leading, trailing;
  } cases[] = {
      {"", " ", "", "", ""},
      {"  ", " ", "", "", ""},
      {" \ta\t ", " ", "\ta\t", "\ta\t ", " \ta\t"},
      {"\"'key'\"", "'\"", "key", "key'\"", "\"'key"},
      {"a'b", "'\"", "a'b", "a'b", "a'b"},
      {"dir/sub//\\ \r\n", "/\\ \t\r\n", "dir/sub", "dir/sub//\\ \r\n", "dir/sub"},
      {std::string("\0 x\f\0", 5), std::string(" \t\n\r\v\0", 6), "x\f", std::string("x\f\0", 3),
       std::string("\0 x\f", 4)},
      {"abc", "", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimChars(c.in, c.set), c.both) << c.in;
    EXPECT_EQ(TrimLeadingChars(c.in, c.set), c.leading) << c.in;
    EXPECT_EQ(TrimTrailingChars(c.in, c.set), c.trailing) << c.in;
  }
}

TEST(TrimCharsTest, TheResultIsAViewIntoTheInput) {
  // A named string, because the view returned points into it and must not outlive it.
  const std::string in = "  mid  ";
  const std::string_view out = TrimAsciiSpace(in);
  EXPECT_EQ(out.data(), in.data() + 2);
  EXPECT_EQ(TrimChars("   ", " ").size(), 0u);
  // Checked at compile time, so the function has to stay constexpr.
  static_assert(TrimChars(" x ", " ") == "x");
}

TEST(IsAsciiSpaceTest, EveryByte) {
  const std::string spaces = " \t\n\v\f\r";
  // An int counter, since a char could not reach 256. NUL is expected not to be a space: the
  // terminator is outside what find searches.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(IsAsciiSpace(c), spaces.find(c) != std::string::npos) << b;
  }
}

}  // namespace
}  // namespace vesk::text
