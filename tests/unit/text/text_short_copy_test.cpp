// The short copy and the word-wise scans give what memcpy and a byte loop give, for every length around
// the word sizes they switch at and for a sought byte at every position.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "text/short_copy.h"

namespace vesk::text {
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

// `scan` of every length up to `longest`: false over bytes taken from `clean`, true with any byte of
// `sought` at any position.
template <class Scan>
void ExpectFindsAtEveryPosition(Scan scan, std::string_view clean, std::string_view sought, std::size_t longest) {
  for (std::size_t n = 0; n <= longest; ++n) {
    std::string text(n, ' ');
    for (std::size_t i = 0; i < n; ++i) text[i] = clean[i % clean.size()];
    EXPECT_FALSE(scan(text.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char c : sought) {
        std::string s = text;
        s[at] = c;
        EXPECT_TRUE(scan(s.data(), n)) << n << " " << at << " " << int(c);
      }
    }
  }
}

TEST(WordScans, FindTheSoughtBytesAtEveryPosition) {
  // Bytes next to the ones sought, and bytes with the high bit set, are not line breaks.
  ExpectFindsAtEveryPosition(HasLineBreak, "\x0b\x0c\x09\x8d\x8a\xff x", "\r\n", 80);
  // Space, DEL and bytes with the high bit set are not control bytes.
  ExpectFindsAtEveryPosition(HasControlByte, " \x7f\x80\xa0\xff~!A", std::string_view("\0\x01\t\x1b\x1f", 5), 40);
  // Only the `n` bytes count.
  EXPECT_FALSE(HasLineBreak("abc\r", 3));
  EXPECT_FALSE(HasLineBreak("abcdefghi\n", 9));
  EXPECT_FALSE(HasControlByte("abc\t", 3));
}

}  // namespace
}  // namespace vesk::text
