// The one escaping of client bytes that every log writer uses.
#include <gtest/gtest.h>

#include <string>

#include "text/escape.h"

namespace vesk::text {
namespace {

struct EscapeCase {
  std::string in;
  std::string out;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, ControlBytesAndBackslashesOnly) { EXPECT_EQ(Escaped(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Table, EscapeTest,
                         ::testing::Values(EscapeCase{"", ""},
                                           EscapeCase{"plain text, \"quoted\" {x}", "plain text, \"quoted\" {x}"},
                                           EscapeCase{"a\nb\rc\td", R"(a\nb\rc\td)"},
                                           EscapeCase{"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
                                           EscapeCase{std::string("\0\x01\x1f\x7f", 4), R"(\x00\x01\x1f\x7f)"},
                                           // a backslash cannot pose as an escape
                                           EscapeCase{R"(\n \x1b \)", R"(\\n \\x1b \\)"},
                                           // UTF-8 and other bytes from 0x80 up stay as they are
                                           EscapeCase{"消息 grüße", "消息 grüße"}, EscapeCase{"\x80\xff", "\x80\xff"}));

TEST(EscapeTest, AppendsAfterWhatIsThere) {
  std::string out = "kept\n";
  AppendEscaped(out, "\n");
  EXPECT_EQ(out, "kept\n\\n");
}

}  // namespace
}  // namespace vesk::text
