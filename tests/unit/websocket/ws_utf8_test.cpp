// The UTF-8 check of close reasons.
#include <gtest/gtest.h>

#include "websocket/utf8.h"

namespace vesk::websocket {
namespace {

// Runs a table of byte strings through IsValidUtf8 and compares each verdict with the one stored
// beside the string, one test per row.
struct Utf8Case {
  std::string text;
  bool valid;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, AcceptsOnlyWellFormedText) { EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid); }

// The valid rows sit on the edges of the encoding, and several invalid ones lie just past them. F4
// 8F BF BF is U+10FFFF, the last code point, while F4 90 80 80 would be U+110000. C0 AF would
// decode to 2F, a plain slash that fits in one byte. The row with the zero byte passes its length,
// 3, because a string built from the bare literal would end after "a".
INSTANTIATE_TEST_SUITE_P(Table, Utf8Test,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain ascii", true},
                                           Utf8Case{"\xc3\xa9", true}, Utf8Case{"\xe2\x82\xac", true},
                                           Utf8Case{"\xf0\x9f\x98\x80", true}, Utf8Case{"\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"\xef\xbf\xbf", true}, Utf8Case{std::string("a\0b", 3), true},
                                           Utf8Case{"\xff", false}, Utf8Case{"\x80", false}, Utf8Case{"\xc3", false},
                                           Utf8Case{"\xe2\x82", false}, Utf8Case{"\xc0\xaf", false},  // overlong
                                           Utf8Case{"\xe0\x80\xaf", false},                           // overlong
                                           Utf8Case{"\xf0\x80\x80\xaf", false},                       // overlong
                                           Utf8Case{"\xed\xa0\x80", false},                           // surrogate
                                           Utf8Case{"\xf4\x90\x80\x80", false},                       // above U+10FFFF
                                           Utf8Case{"\xf8\x88\x80\x80\x80", false}, Utf8Case{"\xc3\x28", false},
                                           Utf8Case{"ok\xe2\x82\xac\xc3", false}));

}  // namespace
}  // namespace vesk::websocket
