// The one URL codec: "%XY" escapes decoded (optionally "+" as a space, as in query components), and
// bytes escaped as "%XY" with upper-case hex. Each encoder leaves its own set of bytes as they are, by
// where the text goes: a path segment, a whole path, or a query value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::text {

// The value of one hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What AppendPercentDecoded gives when every escape of its text was whole.
inline constexpr std::size_t kNoBrokenEscape = std::string_view::npos;

// Appends `in` decoded to `out`: "%XY" as the byte 0xXY, with `plus_as_space` "+" as a space. Returns
// kNoBrokenEscape, or the offset in `in` of the first "%" that two hex digits do not follow; `out` then
// holds what came before that "%", decoded.
std::size_t AppendPercentDecoded(std::string_view in, std::string& out, bool plus_as_space);

// Whether a query or form text holds anything its decoding changes: a "%" or a "+". A plain loop, as a
// search for either byte looks each byte up in the set with a call.
constexpr bool HasFormEscape(std::string_view s) {
  for (char c : s) {
    if (c == '%' || c == '+') return true;
  }
  return false;
}

// "/a%20b" -> "/a b" into `out` (cleared first); false when the text holds a broken escape.
bool PercentDecode(std::string_view in, std::string& out, bool plus_as_space = false);

// As PercentDecode, but a broken escape stays in the result as it was sent.
std::string PercentDecodeKeepingBroken(std::string_view in, bool plus_as_space);

// Every byte but ASCII letters, digits and "-._~" as %XY: no byte of the text can act as URL syntax.
std::string EscapePathSegment(std::string_view segment);

// The canonical escaping of a decoded path: letters, digits, "/" and "-._~$&+,:;=@!'()*" stay.
std::string EscapePath(std::string_view path);

// A query or form value: letters, digits and "-_.~" stay, a space becomes "+", all else is %XY.
std::string EscapeQueryValue(std::string_view value);

}  // namespace vesk::text
