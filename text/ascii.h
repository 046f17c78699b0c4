// ASCII-only text helpers. Protocol names, header tokens, setting values and file extensions compare
// by ASCII letter case alone: bytes outside A–Z are never changed, whatever the C locale says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::text {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Every byte of `set` removed from the front of `s`, from its end, or from both.
constexpr std::string_view TrimLeadingChars(std::string_view s, std::string_view set) {
  const std::size_t first = s.find_first_not_of(set);
  s.remove_prefix(first == std::string_view::npos ? s.size() : first);
  return s;
}

constexpr std::string_view TrimTrailingChars(std::string_view s, std::string_view set) {
  const std::size_t last = s.find_last_not_of(set);
  s.remove_suffix(last == std::string_view::npos ? s.size() : s.size() - last - 1);
  return s;
}

constexpr std::string_view TrimChars(std::string_view s, std::string_view set) {
  return TrimTrailingChars(TrimLeadingChars(s, set), set);
}

// Leading and trailing spaces and horizontal tabs removed.
constexpr std::string_view TrimSpaceTab(std::string_view s) { return TrimChars(s, " \t"); }

// Spaces and tabs removed from both ends, and carriage returns from the end too: a line of CRLF text.
constexpr std::string_view TrimSpaceTabAndTrailingCr(std::string_view s) {
  return TrimTrailingChars(TrimLeadingChars(s, " \t"), " \t\r");
}

// The white space of the C locale, in ASCII: space, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr std::string_view TrimAsciiSpace(std::string_view s) { return TrimChars(s, kAsciiSpace); }

}  // namespace vesk::text
