// A trace id's text: two lower-case hexadecimal digits per byte, in byte order, for every byte value,
// and the same digits whether made as a string or in place.
#include <gtest/gtest.h>

#include <string>

#include "ctx/context.h"

namespace vesk {
namespace {

TEST(TraceIdText, EveryByteValueGivesItsTwoDigits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int first = 0; first < 256; first += 16) {
    TraceId t;
    std::string want;
    for (int i = 0; i < 16; ++i) {
      t.bytes[i] = static_cast<std::uint8_t>(first + i);
      want += kDigits[(first + i) >> 4];
      want += kDigits[(first + i) & 0xF];
    }
    EXPECT_EQ(t.hex(), want);
    std::array<char, 32> digits = t.hex_digits();
    EXPECT_EQ(std::string(digits.data(), digits.size()), want);
  }
}

TEST(TraceIdText, ReadsBackFromATraceparent) {
  TraceId t = TraceId::Generate();
  auto back = TraceId::FromTraceparent("00-" + t.hex() + "-00f067aa0ba902b7-01");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, t.bytes);
}

}  // namespace
}  // namespace vesk
