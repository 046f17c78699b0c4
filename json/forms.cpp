#include "json/forms.h"

#include <algorithm>
#include <array>
#include <limits>

#include "text/ascii.h"

namespace vesk::json {
namespace {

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
    if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      return neg ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    n = n * 10 + (c - '0');
  }
  return neg ? -n : n;
}

constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// floor(a * b / c) for a < c < 2^63, in 64-bit steps (not every compiler has a 128-bit integer): the
// product as two halves, then a long division one bit at a time, whose remainder stays below 2c.
std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32, b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;  // at most 2^64 - 1
  const std::uint64_t high = hi_hi + (hi_lo >> 32) + (cross >> 32);
  const std::uint64_t low = (cross << 32) | (lo_lo & 0xffffffffu);
  std::uint64_t quotient = 0, rest = 0;
  for (int bit = 127; bit >= 0; --bit) {
    rest = (rest << 1) | ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1u);
    quotient <<= 1;
    if (rest >= c) {
      rest -= c;
      quotient |= 1u;
    }
  }
  return quotient;
}

// One number of a number-and-unit pair, kept exact: the whole part and the fraction as digits over a
// power of ten. Digits beyond what 18 places can hold are dropped from the fraction.
struct Decimal {
  std::uint64_t whole = 0;  // at most int64's maximum (else `overflow`)
  std::uint64_t frac = 0;
  std::uint64_t scale = 1;
  bool digits = false;
  bool overflow = false;
};

// Reads [digits][.digits] from the front of `s`.
Decimal read_decimal(std::string_view& s) {
  Decimal d;
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) {
    const auto digit = static_cast<std::uint64_t>(s[i] - '0');
    if (d.overflow || d.whole > (kInt64Max - digit) / 10) d.overflow = true;
    else d.whole = d.whole * 10 + digit;
    d.digits = true;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (d.scale <= 100000000000000000ULL) {  // 1e17: one more place still fits
        d.frac = d.frac * 10 + static_cast<unsigned>(s[i] - '0');
        d.scale *= 10;
      }
      d.digits = true;
      ++i;
    }
  }
  s.remove_prefix(i);
  return d;
}

// The value of `d` times `unit`, exact up to the cut-off fraction; nullopt when it exceeds int64.
std::optional<std::int64_t> scaled(const Decimal& d, std::uint64_t unit) {
  if (d.overflow) return std::nullopt;
  if (d.whole > kInt64Max / unit) return std::nullopt;
  const std::uint64_t whole = d.whole * unit;
  const std::uint64_t fraction = mul_div(d.frac, unit, d.scale);  // below `unit`, as frac < scale
  if (fraction > kInt64Max - whole) return std::nullopt;
  return static_cast<std::int64_t>(whole + fraction);
}

// [-+]?(number unit)+ with the units ns, us, µs, ms, s, m, h; or "0".
std::optional<std::int64_t> parse_unit_duration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  std::int64_t total = 0;
  while (!s.empty()) {
    Decimal d = read_decimal(s);
    if (!d.digits) return std::nullopt;
    std::size_t u = 0;
    while (u < s.size() && !is_digit(s[u]) && s[u] != '.') ++u;
    std::string_view unit = s.substr(0, u);
    std::uint64_t mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mult = 1000ULL;
    else if (unit == "ms") mult = 1000000ULL;
    else if (unit == "s") mult = 1000000000ULL;
    else if (unit == "m") mult = 60ULL * 1000000000ULL;
    else if (unit == "h") mult = 3600ULL * 1000000000ULL;
    else return std::nullopt;
    auto part = scaled(d, mult);
    if (!part || total > std::numeric_limits<std::int64_t>::max() - *part) return std::nullopt;
    total += *part;
    s.remove_prefix(u);
  }
  return neg ? -total : total;
}

}  // namespace

bool TextToBool(std::string_view s) {
  std::string l = text::LowerAscii(s);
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
    constexpr std::int64_t kDay = 24LL * 3600 * 1000000000LL;
    std::int64_t days = whole_part(s.substr(0, i));
    if (days > std::numeric_limits<std::int64_t>::max() / kDay) return 0;
    std::int64_t ns = days * kDay;
    std::string_view rest = s.substr(i + 1);
    if (rest.empty()) return ns;
    auto more = parse_unit_duration(rest);
    if (!more || (*more > 0 && ns > std::numeric_limits<std::int64_t>::max() - *more)) return 0;
    return ns + *more;
  }
  auto d = parse_unit_duration(s);
  return d ? *d : 0;
}

std::int64_t ToDurationNs(const Value& v) {
  if (v.is_number()) return ParseDurationNs(v.number_text());
  if (v.is_string()) return ParseDurationNs(v.as_string());
  return 0;
}

std::int64_t ParseSize(std::string_view s) {
  s = text::TrimSpaceTab(s);
  if (s.empty()) return 0;
  Decimal d = read_decimal(s);
  if (!d.digits) return -1;
  std::string unit = text::LowerAscii(text::TrimSpaceTab(s));
  std::uint64_t mult;
  if (unit.empty() || unit == "b" || unit == "bytes") mult = 1;
  else if (unit == "k" || unit == "kb" || unit == "ki" || unit == "kib" || unit == "kilobyte") mult = 1ULL << 10;
  else if (unit == "m" || unit == "mb" || unit == "mi" || unit == "mib" || unit == "mebibyte") mult = 1ULL << 20;
  else if (unit == "g" || unit == "gb" || unit == "gi" || unit == "gib" || unit == "gigabyte") mult = 1ULL << 30;
  else if (unit == "t" || unit == "tb" || unit == "ti" || unit == "tib" || unit == "terabyte") mult = 1ULL << 40;
  else if (unit == "p" || unit == "pb" || unit == "pi" || unit == "pib" || unit == "petabyte") mult = 1ULL << 50;
  else if (unit == "e" || unit == "eb" || unit == "ei" || unit == "eib" || unit == "exabyte") mult = 1ULL << 60;
  else if (unit == "z" || unit == "zb" || unit == "zi" || unit == "zib" || unit == "zettabyte" || unit == "y" ||
           unit == "yb" || unit == "yi" || unit == "yib" || unit == "yottabyte" || unit == "bb" || unit == "bbi" ||
           unit == "bbib" || unit == "brontobyte")
    return std::numeric_limits<std::int64_t>::min();  // does not fit into 64 bits
  else return -1;
  auto bytes = scaled(d, mult);
  return bytes ? *bytes : std::numeric_limits<std::int64_t>::min();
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
    else if (c >= 'A' && c <= 'Z') r += text::LowerAscii(c);
    else if ((c >= 'a' && c <= 'z') || is_digit(c)) r += c;
  }
  return r;
}

namespace {

// The byte LooseKey keeps for each byte (lower-cased), or 0 for a byte it drops: a table, as this runs
// for every byte of every name the binder compares.
constexpr std::array<char, 256> kLooseBytes = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) t[c] = static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z') t[c] = static_cast<char>(c - 'A' + 'a');
  }
  return t;
}();

char loose_byte(char c) { return kLooseBytes[static_cast<unsigned char>(c)]; }

}  // namespace

// Walks both names in step over the bytes LooseKey would keep, so no key is built: this runs for
// every entry of a request's data map.
bool LooseKeyEqual(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    char ca = 0;
    while (i < a.size() && (ca = loose_byte(a[i])) == 0) ++i;
    char cb = 0;
    while (j < b.size() && (cb = loose_byte(b[j])) == 0) ++j;
    const bool a_done = i == a.size();
    const bool b_done = j == b.size();
    if (a_done || b_done) return a_done && b_done;
    if (ca != cb) return false;
    ++i;
    ++j;
  }
}

bool LooseKeyMatches(std::string_view key, std::string_view loose_name) {
  if (key.size() < loose_name.size()) return false;  // a key's loose form is never longer than the key
  std::size_t j = 0;
  for (char c : key) {
    const char kept = loose_byte(c);
    if (kept == 0) continue;
    if (j == loose_name.size() || loose_name[j] != kept) return false;
    ++j;
  }
  return j == loose_name.size();
}

namespace {

// Up to this many entries a walk in key order finds an exact key for less than the tree's search: a
// request's data map nearly always has no more.
constexpr std::size_t kWalkedEntries = 8;

// Inlined: the binder calls it for every field on every request.
[[gnu::always_inline]] inline const Entry* exact_entry(const Object& m, std::string_view name) {
  if (m.size() <= kWalkedEntries) {
    for (const Entry& e : m) {
      if (e.first == name) return &e;
    }
    return nullptr;
  }
  auto it = m.find(name);
  return it == m.end() ? nullptr : &*it;
}

// The first entry in key order that `loose_equal` takes for the name and is not `taken`.
template <class LooseEqual, class Taken>
const Entry* first_loose_entry(const Object& m, LooseEqual loose_equal, Taken taken) {
  for (const Entry& e : m) {
    if (loose_equal(e.first) && !taken(&e)) return &e;
  }
  return nullptr;
}

const auto kNoneTaken = [](const Entry*) { return false; };

// MatchKeys, with `loose_equal(i, key)` telling whether `key` matches names[i] loosely.
template <class LooseEqual>
void match_keys(const Object& m, std::span<const std::string_view> names, ExactKeys exact,
                std::span<const Entry*> found, LooseEqual loose_equal) {
  std::fill(found.begin(), found.end(), nullptr);
  // The entries taken are the ones found so far: there are a handful of names, so a linear look beats
  // building a set (the binder matches this way on every request).
  const auto taken = [&](const Entry* e) { return std::find(found.begin(), found.end(), e) != found.end(); };
  if (exact == ExactKeys::BeforeLoose) {
    for (std::size_t i = 0; i < names.size(); ++i) found[i] = exact_entry(m, names[i]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (exact == ExactKeys::InTurn) found[i] = exact_entry(m, names[i]);
    if (!found[i])
      found[i] = first_loose_entry(
          m, [&](std::string_view key) { return loose_equal(i, key); }, taken);
  }
}

}  // namespace

const Value* FindLoose(const Object& m, std::string_view key, std::string* matched_key) {
  const Entry* e = exact_entry(m, key);
  if (!e)
    e = first_loose_entry(
        m, [&](std::string_view k) { return LooseKeyEqual(k, key); }, kNoneTaken);
  if (!e) return nullptr;
  if (matched_key) *matched_key = e->first;
  return &e->second;
}

const Value* FindLoose(const Object& m, std::string_view key, std::string_view loose_key) {
  if (m.size() > kWalkedEntries) {
    const Entry* e = exact_entry(m, key);
    if (!e)
      e = first_loose_entry(
          m, [&](std::string_view k) { return LooseKeyMatches(k, loose_key); }, kNoneTaken);
    return e ? &e->second : nullptr;
  }
  // One walk finds both: the exact key wherever it is, else the first loose match.
  const Value* loose = nullptr;
  for (const Entry& e : m) {
    if (e.first == key) return &e.second;
    if (!loose && LooseKeyMatches(e.first, loose_key)) loose = &e.second;
  }
  return loose;
}

std::vector<const Entry*> MatchKeys(const Object& m, std::span<const std::string_view> names, ExactKeys exact) {
  std::vector<const Entry*> found(names.size(), nullptr);
  MatchKeys(m, names, exact, found);
  return found;
}

void MatchKeys(const Object& m, std::span<const std::string_view> names, ExactKeys exact,
               std::span<const Entry*> found) {
  match_keys(m, names, exact, found, [&](std::size_t i, std::string_view key) { return LooseKeyEqual(key, names[i]); });
}

void MatchKeys(const Object& m, std::span<const std::string_view> names, std::span<const std::string> loose_names,
               ExactKeys exact, std::span<const Entry*> found) {
  match_keys(m, names, exact, found,
             [&](std::size_t i, std::string_view key) { return LooseKeyMatches(key, loose_names[i]); });
}

}  // namespace vesk::json
