// Copies and scans of the few bytes most pieces of an answer or a log line are, without a library call:
// for pieces this short the call and its size dispatch cost more than the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk::text {

// Copies `n` bytes from `from` to `to`, which do not overlap, and returns `to + n`. Short lengths are
// copied as two (possibly overlapping) words, longer ones by memcpy.
inline char* CopyShort(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      char first = from[0], middle = from[n / 2], last = from[n - 1];
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
  } else if (n <= 32) {
    unsigned char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// Tests of the eight bytes of a word at once, each nonzero exactly when one of the bytes matches.
inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ULL, kByteHighs = 0x8080808080808080ULL;
// A byte of `w` is zero.
constexpr std::uint64_t ZeroByteIn(std::uint64_t w) { return (w - kByteOnes) & ~w & kByteHighs; }
// A byte of `w` is `b`.
constexpr std::uint64_t ByteIn(std::uint64_t w, unsigned char b) { return ZeroByteIn(w ^ (kByteOnes * b)); }
// A byte of `w` is below `limit`, which is at most 0x80.
constexpr std::uint64_t ByteBelow(std::uint64_t w, unsigned char limit) {
  return (w - kByteOnes * limit) & ~w & kByteHighs;
}

namespace short_detail {
// Whether `in_word` holds for one of the words the `n` bytes at `s` make, eight at a time (the last
// eight overlapping the words before; fewer than eight repeated to fill a word).
template <class InWord>
bool any_word(const char* s, std::size_t n, InWord in_word) {
  std::uint64_t w;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, s + i, 8);
      if (in_word(w)) return true;
    }
    std::memcpy(&w, s + n - 8, 8);
    return in_word(w) != 0;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    return in_word(head | std::uint64_t{tail} << 32) != 0;
  }
  if (n == 0) return false;
  w = kByteOnes * static_cast<unsigned char>(s[0]);
  std::memcpy(&w, s, n);
  return in_word(w) != 0;
}
}  // namespace short_detail

// Whether any of the `n` bytes at `s` is '\r' or '\n': eight bytes at a time up to 64 bytes, by memchr
// beyond.
inline bool HasLineBreak(const char* s, std::size_t n) {
  if (n > 64) return std::memchr(s, '\r', n) != nullptr || std::memchr(s, '\n', n) != nullptr;
  return short_detail::any_word(s, n, [](std::uint64_t w) { return ByteIn(w, '\r') | ByteIn(w, '\n'); });
}

// Whether any of the `n` bytes at `s` is below 0x20 (a control byte), eight bytes at a time.
inline bool HasControlByte(const char* s, std::size_t n) {
  return short_detail::any_word(s, n, [](std::uint64_t w) { return ByteBelow(w, 0x20); });
}

}  // namespace vesk::text
