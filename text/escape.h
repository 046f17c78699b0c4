// Bytes that a client sent, made safe for the console and log files: a line feed, carriage return or
// escape byte in a path, header or close reason must not start a line of its own or drive the terminal.
// Line feed, carriage return and tab read "\n", "\r" and "\t"; every other byte below 0x20 and DEL read
// "\xHH" (lower-case hex, so ESC is "\x1b"); a backslash reads "\\", so that no client can write an
// escape that looks like one of these. All other bytes, UTF-8 sequences included, stay as they are.
#pragma once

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

inline void AppendEscaped(std::string& out, std::string_view client_bytes) {
  // Runs without anything to escape (nearly every header and path) go in whole.
  std::size_t i = 0;
  while (i < client_bytes.size()) {
    std::size_t run = i;
    while (run < client_bytes.size() && !NeedsEscape(static_cast<unsigned char>(client_bytes[run]))) ++run;
    out.append(client_bytes.substr(i, run - i));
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
