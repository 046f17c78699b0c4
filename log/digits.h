// Decimal digits written into a character buffer two at a time from a table: the logs write numbers on
// every entry (times, status, codes, line numbers), and a division per digit costs more than a look-up
// per pair.
#pragma once

#include <cstring>
#include <string>

namespace vesk::log {

namespace digits_detail {
struct Pairs {
  char text[200];
  constexpr Pairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr Pairs kPairs{};
}  // namespace digits_detail

// `value` (0 <= value < 100) as two digits at `p`; gives the end.
inline char* PutTwoDigits(char* p, unsigned value) {
  std::memcpy(p, digits_detail::kPairs.text + 2 * value, 2);
  return p + 2;
}

// `value` (0 <= value < 10^width, width 1 to 4) in exactly `width` digits at `p`; gives the end.
inline char* PutFixedDigits(char* p, unsigned value, int width) {
  switch (width) {
    case 1: *p = static_cast<char>('0' + value); return p + 1;
    case 2: return PutTwoDigits(p, value);
    case 3: *p = static_cast<char>('0' + value / 100); return PutTwoDigits(p + 1, value % 100);
    default: return PutTwoDigits(PutTwoDigits(p, value / 100), value % 100);
  }
}

// Room for any unsigned 64-bit value.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// `value` in decimal, without padding, ending just before `end`; gives where it starts.
inline char* PutDecimalBefore(char* end, unsigned long long value) {
  char* p = end;
  while (value >= 100) {
    p -= 2;
    PutTwoDigits(p, static_cast<unsigned>(value % 100));
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    PutTwoDigits(p, static_cast<unsigned>(value));
  } else {
    *--p = static_cast<char>('0' + value);
  }
  return p;
}

inline void AppendDecimal(std::string& out, unsigned long long value) {
  char text[kMaxDecimalDigits];
  char* const end = text + sizeof text;
  const char* p = PutDecimalBefore(end, value);
  out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace vesk::log
