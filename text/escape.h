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

#include "text/short_copy.h"

namespace vesk::text {

constexpr bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// Writes `c` at `p` as it reads in a log (itself, "\n", "\\" or "\xHH"); gives the end.
inline char* PutEscapedByte(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      *p++ = '\\';
      *p++ = 'n';
      return p;
    case '\r':
      *p++ = '\\';
      *p++ = 'r';
      return p;
    case '\t':
      *p++ = '\\';
      *p++ = 't';
      return p;
    case '\\':
      *p++ = '\\';
      *p++ = '\\';
      return p;
    default: break;
  }
  if (NeedsEscape(c)) {
    *p++ = '\\';
    *p++ = 'x';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 15];
    return p;
  }
  *p++ = static_cast<char>(c);
  return p;
}

// What PutEscapedByte writes for `c`: 1, 2 or 4 bytes.
constexpr std::size_t EscapedWidth(unsigned char c) {
  if (!NeedsEscape(c)) return 1;
  return c == '\n' || c == '\r' || c == '\t' || c == '\\' ? 2 : 4;
}

inline void AppendEscapedByte(std::string& out, unsigned char c) {
  char text[4];
  out.append(text, static_cast<std::size_t>(PutEscapedByte(text, c) - text));
}

namespace escape_detail {
// NeedsEscape for every byte value, looked up in the byte-wise parts of the scan.
struct Table {
  bool needs[256];
  constexpr Table() : needs() {
    for (int c = 0; c < 256; ++c) needs[c] = NeedsEscape(static_cast<unsigned char>(c));
  }
};
inline constexpr Table kTable{};

// Whether any byte of the eight at `p` needs an escape: none below 0x20, DEL or a backslash.
inline bool AnyInWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (ByteBelow(w, 0x20) | ByteIn(w, 0x7f) | ByteIn(w, '\\')) != 0;
}
}  // namespace escape_detail

// The first position from `i` on whose byte needs an escape, or the size. Eight bytes are tested at
// once, the last eight of a text of eight or more together (overlapping words already passed), so
// only a word with something to escape, or a text shorter than a word, is looked at byte by byte.
inline std::size_t NextToEscape(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    if (escape_detail::AnyInWord(s.data() + i)) break;
  }
  if (i + 8 > n && i < n && n >= 8 && !escape_detail::AnyInWord(s.data() + n - 8)) return n;
  while (i < n && !escape_detail::kTable.needs[static_cast<unsigned char>(s[i])]) ++i;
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

// The size of `client_bytes` once escaped. One scan, which for nearly every field finds nothing.
inline std::size_t EscapedSize(std::string_view client_bytes) {
  std::size_t size = client_bytes.size();
  for (std::size_t i = NextToEscape(client_bytes, 0); i < client_bytes.size(); i = NextToEscape(client_bytes, i + 1)) {
    size += EscapedWidth(static_cast<unsigned char>(client_bytes[i])) - 1;
  }
  return size;
}

// A client text with its escaped size, measured once: a line of several fields is sized whole, then
// written through a pointer (PutField), instead of growing by an append per piece.
struct SizedField {
  explicit SizedField(std::string_view text) : bytes(text), size(EscapedSize(text)) {}
  // `text` taken as holding nothing to escape, without a scan (the caller checks what it wrote).
  static SizedField AsIs(std::string_view text) { return SizedField(text, text.size()); }
  std::string_view bytes;
  std::size_t size;  // escaped

 private:
  SizedField(std::string_view text, std::size_t escaped_size) : bytes(text), size(escaped_size) {}
};

// Writes `client_bytes` escaped at `p`, which has room for their EscapedSize; gives the end.
inline char* PutEscaped(char* p, std::string_view client_bytes) {
  std::size_t i = 0;
  for (;;) {
    const std::size_t run = NextToEscape(client_bytes, i);
    if (run > i) std::memcpy(p, client_bytes.data() + i, run - i);
    p += run - i;
    if (run == client_bytes.size()) return p;
    p = PutEscapedByte(p, static_cast<unsigned char>(client_bytes[run]));
    i = run + 1;
  }
}

// `client_bytes`, whose EscapedSize is `escaped_size`, escaped at `p`: copied whole when they hold
// nothing to escape. Gives the end.
inline char* PutField(char* p, std::string_view client_bytes, std::size_t escaped_size) {
  if (escaped_size != client_bytes.size()) return PutEscaped(p, client_bytes);
  return CopyShort(p, client_bytes.data(), escaped_size);  // nearly every field is short
}
inline char* PutField(char* p, const SizedField& f) { return PutField(p, f.bytes, f.size); }

inline std::string Escaped(std::string_view client_bytes) {
  std::string out;
  out.reserve(client_bytes.size());
  AppendEscaped(out, client_bytes);
  return out;
}

}  // namespace vesk::text
