// Bytes that a client sent, made safe for the console and log files: a line feed, carriage return or
// escape byte in a path, header or close reason must not start a line of its own or drive the terminal.
// Line feed, carriage return and tab read "\n", "\r" and "\t"; every other byte below 0x20 and DEL read
// "\xHH" (lower-case hex, so ESC is "\x1b"); a backslash reads "\\", so that no client can write an
// escape that looks like one of these. All other bytes, UTF-8 sequences included, stay as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk::text {

inline void AppendEscapedByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7f) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
    return;
  }
  out += static_cast<char>(c);
}

constexpr bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// The first position from `i` on whose byte needs an escape, or the size. Eight bytes are tested at
// once: a word is passed over when none of its bytes is below 0x20, DEL or a backslash.
inline std::size_t NextToEscape(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Whether any byte of `w` is zero (exact for "any", which is all this asks).
  auto any_zero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const bool below_space = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
    if (below_space || any_zero(w ^ (kOnes * 0x7f)) || any_zero(w ^ (kOnes * '\\'))) break;
  }
  while (i < s.size() && !NeedsEscape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

inline void AppendEscaped(std::string& out, std::string_view client_bytes) {
  // Runs without anything to escape (nearly every header and path) go in whole.
  std::size_t i = 0;
  while (i < client_bytes.size()) {
    const std::size_t run = NextToEscape(client_bytes, i);
    out.append(client_bytes.data() + i, run - i);
    if (run == client_bytes.size()) break;
    AppendEscapedByte(out, static_cast<unsigned char>(client_bytes[run]));
    i = run + 1;
  }
}

inline std::string Escaped(std::string_view client_bytes) {
  std::string out;
  out.reserve(client_bytes.size());
  AppendEscaped(out, client_bytes);
  return out;
}

}  // namespace vesk::text
