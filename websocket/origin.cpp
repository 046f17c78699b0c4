/*
 * Compares the host a browser names in Origin with the host the request was sent to. OriginHost
 * cuts the origin down step by step, from fragment to scheme to authority to user info, and
 * SameOrigin treats a value that fails to parse as a mismatch.
 */
#include "websocket/origin.h"

#include "websocket/header_tokens.h"

namespace vesk::websocket {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ValidEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both hex digits must lie inside the string: "%4" has size 2, so i + 2 reaches the end and
    // fails, while "%41" passes.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A host with an optional port: "[v6]:port", "[v6]", "name:port" or "name"; the port may be empty.
bool ValidHost(std::string_view host) {
  if (!ValidEscapes(host)) return false;
  if (!host.empty() && host.front() == '[') {
    // Colons inside the brackets belong to the IPv6 address, so a port is looked for only after
    // the closing one.
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == ':' && AllDigits(rest.substr(1));
  }
  std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return true;
  // AllDigits accepts an empty string, which lets "name:" through.
  return AllDigits(host.substr(colon + 1));
}

}  // namespace

std::optional<std::string> OriginHost(std::string_view origin) {
  for (char c : origin) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string_view rest = origin.substr(0, origin.find('#'));

  // An optional scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
  std::size_t i = 0;
  while (i < rest.size() && rest[i] != ':' && rest[i] != '/' && rest[i] != '?') ++i;
  // Stopping at '/' or '?' as well keeps a later colon, such as the one before a port in
  // "//name:80", from being taken for a scheme's end.
  if (i < rest.size() && rest[i] == ':') {
    std::string_view scheme = rest.substr(0, i);
    if (scheme.empty() || !IsAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme) {
      if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    rest.remove_prefix(i + 1);
  }

  if (rest.substr(0, 2) != "//") return std::string();
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!ValidHost(host)) return std::nullopt;
  return std::string(host);
}

bool SameOrigin(const net::RequestHead& header) {
  auto it = header.find("Origin");
  if (it == header.end()) return true;
  std::optional<std::string> host = OriginHost(it->value());
  if (!host) return false;
  // The port is compared as text too, so "example.com:8443" does not match "example.com".
  return EqualFold(*host, header["Host"]);
}

}  // namespace vesk::websocket
