/*
 * Looks for a token in comma-separated header values, ignoring ASCII case. HeaderContainsToken
 * walks all fields, so a header repeated over several lines matches if one of them holds the
 * token; LineContainsToken scans a single line from left to right.
 */
#include "websocket/header_tokens.h"

#include <string>

#include "text/ascii.h"

namespace vesk::websocket {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void SkipSpace(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) { return text::EqualsIgnoringCase(a, b); }

bool LineContainsToken(std::string_view line, std::string_view token) {
  std::string_view s = line;
  for (;;) {
    SkipSpace(s);
    std::size_t n = 0;
    while (n < s.size() && IsTokenChar(s[n])) ++n;
    // An empty element ends the scan, so ", upgrade" does not match "upgrade".
    if (n == 0) return false;
    std::string_view candidate = s.substr(0, n);
    s.remove_prefix(n);
    SkipSpace(s);
    // Checked before the comparison, so that "upgrade foo" does not count as the token "upgrade".
    if (!s.empty() && s.front() != ',') return false;
    if (EqualFold(candidate, token)) return true;
    if (s.empty()) return false;
    s.remove_prefix(1);  // the comma
  }
}

bool HeaderContainsToken(const net::RequestHead& header, std::string_view name, std::string_view token) {
  for (net::RequestHead::Field f : header) {
    if (EqualFold(f.name_string(), name) && LineContainsToken(f.value(), token)) return true;
  }
  return false;
}

}  // namespace vesk::websocket
