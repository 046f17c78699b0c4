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

// The measured writer (size first, then bytes through a pointer) gives what AppendEscaped gives.
TEST_P(EscapeTest, MeasuredWriterAgrees) {
  const std::string& in = GetParam().in;
  ASSERT_EQ(EscapedSize(in), GetParam().out.size());
  std::string out(EscapedSize(in), '?');
  const SizedField field(in);
  EXPECT_EQ(PutField(out.data(), field), out.data() + out.size());
  EXPECT_EQ(out, GetParam().out);
}

TEST(EscapeTest, AppendsAfterWhatIsThere) {
  std::string out = "kept\n";
  AppendEscaped(out, "\n");
  EXPECT_EQ(out, "kept\n\\n");
}

// The scan passes over eight bytes at a time: every byte to escape is found at every position of a
// word and of the tail after the last whole word, among plain ASCII bytes and among bytes from 0x80 up.
TEST(EscapeTest, FindsEachByteToEscapeAtEveryPosition) {
  struct Special {
    char byte;
    std::string escaped;
  };
  const Special specials[] = {{'\n', "\\n"},     {'\\', "\\\\"},  {'\x7f', "\\x7f"},
                              {'\x1f', "\\x1f"}, {'\0', "\\x00"}, {'\x01', "\\x01"}};
  for (char filler : {'a', ' ', '~', '\x80', '\xff', '\x20', '\x7e', '\x5b', '\x5d'}) {
    for (std::size_t size = 1; size <= 19; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        for (const Special& sp : specials) {
          std::string in(size, filler);
          in[at] = sp.byte;
          const std::string expected = std::string(at, filler) + sp.escaped + std::string(size - at - 1, filler);
          ASSERT_EQ(Escaped(in), expected) << "filler " << int(filler) << " size " << size << " at " << at;
        }
      }
      EXPECT_EQ(Escaped(std::string(size, filler)), std::string(size, filler));
    }
  }
}

// The last word of a text is tested as a whole even where it overlaps bytes already passed, escaped
// ones included: the bytes after an earlier escape are still each found, or passed when plain.
TEST(EscapeTest, FindsEveryByteAfterAnEarlierEscape) {
  for (std::size_t size = 2; size <= 19; ++size) {
    for (std::size_t first = 0; first < size; ++first) {
      for (std::size_t second = first + 1; second <= size; ++second) {
        std::string in(size, 'a');
        std::string expected(size, 'a');
        in[first] = '\n';
        expected.replace(first, 1, "\\n");
        if (second < size) {
          in[second] = '\t';
          expected.replace(first + 2 + (second - first - 1), 1, "\\t");
        }
        ASSERT_EQ(Escaped(in), expected) << "size " << size << " at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::text
