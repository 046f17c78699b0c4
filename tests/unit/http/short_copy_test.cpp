// The short copy and the word-wise scans give what memcpy and a byte loop give, for every length around
// the word sizes they switch at and for a sought byte at every position.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "http/short_copy.h"

namespace vesk::http {
namespace {

TEST(CopyShort, CopiesEveryLengthExactlyAndNothingBeyond) {
  for (std::size_t n = 0; n <= 80; ++n) {
    std::string from;
    for (std::size_t i = 0; i < n; ++i) from.push_back(static_cast<char>('a' + i % 26));
    std::string to(n + 8, '#');
    char* end = CopyShort(to.data() + 4, from.data(), n);
    EXPECT_EQ(end, to.data() + 4 + n);
    EXPECT_EQ(to, "####" + from + "####") << n;
  }
}

TEST(HasLineBreak, FindsABreakAtEveryPosition) {
  for (std::size_t n = 0; n <= 80; ++n) {
    std::string clean(n, 'x');
    // Bytes next to the ones looked for, and bytes with the high bit set, are not breaks.
    for (std::size_t i = 0; i < n; ++i) clean[i] = "\x0b\x0c\x09\x8d\x8a\xff x"[i % 8];
    EXPECT_FALSE(HasLineBreak(clean.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char c : {'\r', '\n'}) {
        std::string s = clean;
        s[at] = c;
        EXPECT_TRUE(HasLineBreak(s.data(), n)) << n << " " << at;
      }
    }
  }
  // Only the `n` bytes count.
  EXPECT_FALSE(HasLineBreak("abc\r", 3));
  EXPECT_FALSE(HasLineBreak("abcdefghi\n", 9));
}

TEST(HasControlByte, FindsAByteBelowSpaceAtEveryPosition) {
  for (std::size_t n = 0; n <= 20; ++n) {
    // Space, bytes with the high bit set and DEL are not control bytes here.
    std::string text(n, ' ');
    for (std::size_t i = 0; i < n; ++i) text[i] = " \x7f\x80\xa0\xff~!A"[i % 8];
    EXPECT_FALSE(HasControlByte(text.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char c : {'\0', '\x01', '\t', '\x1b', '\x1f'}) {
        std::string s = text;
        s[at] = c;
        EXPECT_TRUE(HasControlByte(s.data(), n)) << n << " " << at << " " << int(c);
      }
    }
  }
}

}  // namespace
}  // namespace vesk::http
