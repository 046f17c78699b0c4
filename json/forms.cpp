#include "json/forms.h"

#include <cmath>
#include <limits>

namespace vesk::json {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits, optional leading '-', at most one inner '.'.
bool is_bare_number(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  int dots = 0;
  for (char c : s) {
    if (c == '.') ++dots;
    else if (!is_digit(c)) return false;
  }
  return dots <= 1;
}

std::int64_t whole_part(std::string_view s) {
  bool neg = !s.empty() && s.front() == '-';
  if (neg) s.remove_prefix(1);
  std::int64_t n = 0;
  for (char c : s) {
    if (c == '.') break;
    if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return neg ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    n = n * 10 + (c - '0');
  }
  return neg ? -n : n;
}

// Go-style duration: [-+]?(number unit)+, or "0".
std::optional<std::int64_t> parse_go_duration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  long double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    long double value = 0;
    bool digits = false;
    while (i < s.size() && is_digit(s[i])) { value = value * 10 + (s[i] - '0'); ++i; digits = true; }
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && is_digit(s[i])) { value += (s[i] - '0') * scale; scale /= 10; ++i; digits = true; }
    }
    if (!digits) return std::nullopt;
    std::size_t u = i;
    while (u < s.size() && !is_digit(s[u]) && s[u] != '.') ++u;
    std::string_view unit = s.substr(i, u - i);
    long double mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mult = 1e3L;
    else if (unit == "ms") mult = 1e6L;
    else if (unit == "s") mult = 1e9L;
    else if (unit == "m") mult = 60e9L;
    else if (unit == "h") mult = 3600e9L;
    else return std::nullopt;
    total += value * mult;
    if (total > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    s.remove_prefix(u);
  }
  auto n = static_cast<std::int64_t>(total);
  return neg ? -n : n;
}

}  // namespace

bool TextToBool(std::string_view s) {
  std::string l = lower(s);
  return !(l.empty() || l == "0" || l == "no" || l == "off" || l == "false");
}

bool ToBool(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return v.as_bool();
    case Value::Kind::Number: {
      const std::string& t = v.number_text();
      for (char c : t) {
        if (c >= '1' && c <= '9') return true;
      }
      return false;
    }
    case Value::Kind::String: return TextToBool(v.as_string());
    default: return !v.is_empty();
  }
}

std::int64_t ParseDurationNs(std::string_view s) {
  if (s.empty()) return 0;
  if (is_bare_number(s)) return whole_part(s);
  // A leading whole number of days: "1d", "2D12h".
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i > 0 && i < s.size() && (s[i] == 'd' || s[i] == 'D')) {
    std::int64_t days = whole_part(s.substr(0, i));
    std::int64_t ns = days * 24 * 3600 * 1000000000LL;
    std::string_view rest = s.substr(i + 1);
    if (rest.empty()) return ns;
    auto more = parse_go_duration(rest);
    return more ? ns + *more : 0;
  }
  auto d = parse_go_duration(s);
  return d ? *d : 0;
}

std::int64_t ToDurationNs(const Value& v) {
  if (v.is_number()) return ParseDurationNs(v.number_text());
  if (v.is_string()) return ParseDurationNs(v.as_string());
  return 0;
}

std::int64_t ParseSize(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = 0;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '.')) ++i;
  std::string_view num = s.substr(0, i);
  std::string unit = lower(s.substr(i));
  long double value = 0;
  {
    long double scale = 0;
    for (char c : num) {
      if (c == '.') {
        if (scale != 0) break;
        scale = 0.1L;
      } else if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    }
  }
  long double mult;
  if (unit.empty() || unit == "b" || unit == "bytes") mult = 1;
  else if (unit == "k" || unit == "kb" || unit == "ki" || unit == "kib" || unit == "kilobyte") mult = 1024.0L;
  else if (unit == "m" || unit == "mb" || unit == "mi" || unit == "mib" || unit == "mebibyte") mult = std::pow(1024.0L, 2);
  else if (unit == "g" || unit == "gb" || unit == "gi" || unit == "gib" || unit == "gigabyte") mult = std::pow(1024.0L, 3);
  else if (unit == "t" || unit == "tb" || unit == "ti" || unit == "tib" || unit == "terabyte") mult = std::pow(1024.0L, 4);
  else if (unit == "p" || unit == "pb" || unit == "pi" || unit == "pib" || unit == "petabyte") mult = std::pow(1024.0L, 5);
  else if (unit == "e" || unit == "eb" || unit == "ei" || unit == "eib" || unit == "exabyte") mult = std::pow(1024.0L, 6);
  else if (unit == "z" || unit == "zb" || unit == "zi" || unit == "zib" || unit == "zettabyte" || unit == "y" ||
           unit == "yb" || unit == "yi" || unit == "yib" || unit == "yottabyte" || unit == "bb" || unit == "bbi" ||
           unit == "bbib" || unit == "brontobyte")
    return std::numeric_limits<std::int64_t>::min();  // does not fit into 64 bits
  else return -1;
  long double bytes = value * mult;
  if (bytes >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(bytes);
}

std::int64_t ToSize(const Value& v) {
  if (v.is_number()) return ParseSize(v.number_text());
  if (v.is_string()) return ParseSize(v.as_string());
  return 0;
}

std::string LooseKey(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) r += c;  // non-ASCII bytes stay and compare unchanged
    else if (c >= 'A' && c <= 'Z') r += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || is_digit(c)) r += c;
  }
  return r;
}

bool LooseKeyEqual(std::string_view a, std::string_view b) { return LooseKey(a) == LooseKey(b); }

const Value* FindLoose(const Object& m, std::string_view key, std::string* matched_key) {
  if (auto it = m.find(key); it != m.end()) {
    if (matched_key) *matched_key = it->first;
    return &it->second;
  }
  std::string want = LooseKey(key);
  for (const auto& [k, v] : m) {
    if (LooseKey(k) == want) {
      if (matched_key) *matched_key = k;
      return &v;
    }
  }
  return nullptr;
}

}  // namespace vesk::json
