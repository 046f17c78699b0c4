/*
 * Reads and writes the validators of a static file and decides from request headers whether to
 * answer 304, a part, an unsatisfiable range or the whole file. ParseHttpDate moves a Cursor over
 * the text and finish turns the collected fields into a time; NotModified and DecideRange build on
 * that and on opaque_tag. Malformed header text raises no error: it matches nothing, and
 * DecideRange falls back to the whole file.
 */
#include "http/static/conditional.h"

#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "platform/time.h"
#include "text/ascii.h"

namespace vesk::http {

namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over a date text; every reader fails the whole parse on a mismatch.
struct Cursor {
  // The text not yet read; it views the caller's buffer and shrinks from the front.
  std::string_view s;
  // Once false it stays false and later readers consume nothing, so callers can chain reads and
  // test once, in finish.
  bool ok = true;

  void literal(std::string_view lit) {
    if (ok && s.substr(0, lit.size()) == lit) s.remove_prefix(lit.size());
    else ok = false;
  }
  // Reads exactly n digits. After a failure the returned value is meaningless until ok has been
  // checked.
  int digits(std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n && ok; ++i) {
      if (s.empty() || s.front() < '0' || s.front() > '9') {
        ok = false;
        break;
      }
      v = v * 10 + (s.front() - '0');
      s.remove_prefix(1);
    }
    return v;
  }
  template <std::size_t N>
  int word(const std::array<std::string_view, N>& names) {
    // Takes the first name the text starts with, in exact letter case; the index doubles as the tm
    // month number, so "Nov" gives 10.
    for (std::size_t i = 0; ok && i < N; ++i) {
      if (s.substr(0, names[i].size()) == names[i]) {
        s.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
  void clock(std::tm& tm) {
    tm.tm_hour = digits(2);
    literal(":");
    tm.tm_min = digits(2);
    literal(":");
    tm.tm_sec = digits(2);
  }
};

std::optional<std::time_t> finish(const Cursor& c, std::tm tm) {
  // Text left over after the last field also fails the parse.
  if (!c.ok || !c.s.empty()) return std::nullopt;
  // Second 60 is let through for leap seconds.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
    return std::nullopt;
  }
  // The conversion normalises its argument in place, so it gets a copy and tm keeps the fields as
  // read for the comparison.
  std::tm copy = tm;
  std::time_t t = platform::FromUtcCalendar(copy);
  // The conversion moves "30 Feb" to March; such a date is not a date.
  if (copy.tm_mday != tm.tm_mday || copy.tm_mon != tm.tm_mon) return std::nullopt;
  return t;
}

// The opaque part of an entity tag ("W/" dropped), or nullopt when `tag` is not one.
std::optional<std::string_view> opaque_tag(std::string_view tag, bool* weak = nullptr) {
  bool w = tag.substr(0, 2) == "W/";
  if (w) tag.remove_prefix(2);
  // The size test keeps a lone quote, which is both front and back, from passing as a tag.
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return std::nullopt;
  if (tag.substr(1, tag.size() - 2).find('"') != std::string_view::npos) return std::nullopt;
  if (weak) *weak = w;
  // The quotes stay in the result, so it compares directly with a stored etag.
  return tag;
}

// Splits a comma-separated header list, dropping empty elements.
std::vector<std::string_view> list_elements(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    auto comma = s.find(',');
    std::string_view e = text::TrimSpaceTab(s.substr(0, comma));
    if (!e.empty()) out.push_back(e);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// Decimal digits only; values too large for 63 bits saturate (they are past any file's end anyway).
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (s.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound leaves room for one more digit without overflow. Once at kMax, v stays there,
    // while a later non-digit still rejects the text.
    v = v > (kMax - 9) / 10 ? kMax : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// If-Range: a strong entity tag equal to the current one, or the exact Last-Modified date.
bool if_range_matches(std::string_view if_range, const FileValidators& v) {
  if_range = text::TrimSpaceTab(if_range);
  // No If-Range means no condition, so the range stands.
  if (if_range.empty()) return true;
  if (if_range.front() == '"' || if_range.substr(0, 2) == "W/") {
    bool weak = false;
    auto tag = opaque_tag(if_range, &weak);
    return tag && !weak && *tag == v.etag;
  }
  auto date = ParseHttpDate(if_range);
  // Equality, not "at or after": a part may only be joined to the very version the client holds.
  return date && *date == v.mtime;
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm tm = platform::UtcCalendar(t);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  text = text::TrimSpaceTab(text);
  std::tm tm{};
  auto comma = text.find(',');
  // Only a three-letter weekday puts the comma at index 3; the shortest long name, such as
  // "Sunday", puts it at 6, and asctime has none.
  if (comma == 3) {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    Cursor c{text};
    c.word(kDays);
    c.literal(", ");
    tm.tm_mday = c.digits(2);
    c.literal(" ");
    tm.tm_mon = c.word(kMonths);
    c.literal(" ");
    tm.tm_year = c.digits(4) - 1900;
    c.literal(" ");
    c.clock(tm);
    c.literal(" GMT");
    return finish(c, tm);
  }
  if (comma != std::string_view::npos) {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year below 70 is in this century.
    Cursor c{text};
    c.word(kLongDays);
    c.literal(", ");
    tm.tm_mday = c.digits(2);
    c.literal("-");
    tm.tm_mon = c.word(kMonths);
    c.literal("-");
    int yy = c.digits(2);
    // tm_year counts from 1900: 94 stays 94 for 1994, and 06 becomes 106 for 2006.
    tm.tm_year = yy < 70 ? yy + 100 : yy;
    c.literal(" ");
    c.clock(tm);
    c.literal(" GMT");
    return finish(c, tm);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  Cursor c{text};
  c.word(kDays);
  c.literal(" ");
  tm.tm_mon = c.word(kMonths);
  c.literal(" ");
  // asctime pads the day with a space. One space is already consumed, so a second one means a
  // single digit follows: "Nov  6" against "Nov 16".
  if (c.ok && !c.s.empty() && c.s.front() == ' ') {
    c.s.remove_prefix(1);
    tm.tm_mday = c.digits(1);
  } else {
    tm.tm_mday = c.digits(2);
  }
  c.literal(" ");
  c.clock(tm);
  c.literal(" ");
  tm.tm_year = c.digits(4) - 1900;
  return finish(c, tm);
}

std::string MakeEntityTag(std::int64_t mtime_ns, std::uint64_t size) {
  // The cast lets a time before 1970 print as plain hex without a sign. Time 255 and size 16 give
  // "ff-10" within quotes.
  return fmt::format("\"{:x}-{:x}\"", static_cast<std::uint64_t>(mtime_ns), size);
}

bool NotModified(const ConditionalHeaders& h, const FileValidators& v) {
  if (!text::TrimSpaceTab(h.if_none_match).empty()) {
    for (std::string_view e : list_elements(h.if_none_match)) {
      if (e == "*") return true;
      auto tag = opaque_tag(e);
      auto ours = opaque_tag(v.etag);
      // Both sides have lost any "W/", which makes this the weak comparison.
      if (tag && ours && *tag == *ours) return true;
    }
    // Returning here keeps a matching date from overruling a tag that did not match.
    return false;
  }
  if (h.if_modified_since.empty()) return false;
  auto since = ParseHttpDate(h.if_modified_since);
  return since && v.mtime <= *since;
}

RangeDecision DecideRange(std::string_view range, std::string_view if_range, const FileValidators& v,
                          std::uint64_t size) {
  RangeDecision whole;
  range = text::TrimSpaceTab(range);
  auto eq = range.find('=');
  if (range.empty() || eq == std::string_view::npos ||
      !text::EqualsIgnoringCase(text::TrimSpaceTab(range.substr(0, eq)), "bytes"))
    return whole;
  std::vector<std::string_view> specs = list_elements(range.substr(eq + 1));
  // Empty elements are already dropped, so "bytes=0-9," still counts as one range.
  if (specs.size() != 1) return whole;
  // Tested before any bounds, so a client with an outdated copy gets the whole new file and not a
  // 416.
  if (!if_range_matches(if_range, v)) return whole;

  std::string_view spec = specs.front();
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  RangeDecision unsatisfiable{RangeOutcome::Unsatisfiable};
  if (dash == 0) {
    // A suffix: the last N bytes.
    auto n = parse_count(spec.substr(1));
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    // For 1000 bytes, "-300" gives first 700 and length 300; "-5000" is cut to the whole 1000,
    // still as Partial.
    std::uint64_t len = *n < size ? *n : size;
    return {RangeOutcome::Partial, size - len, len};
  }
  auto first = parse_count(spec.substr(0, dash));
  if (!first) return whole;
  // Avoids wrapping below zero for an empty file, which the test of first against size then
  // refuses.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  std::string_view last_text = spec.substr(dash + 1);
  if (!last_text.empty()) {
    auto l = parse_count(last_text);
    if (!l || *l < *first) return whole;
    // An end past the file is cut: "900-5000" of 1000 bytes ends at 999, giving length 100.
    if (*l < last) last = *l;
  }
  // Past this test first is at most last, so the length below cannot wrap and is at least 1.
  if (*first >= size) return unsatisfiable;
  return {RangeOutcome::Partial, *first, last - *first + 1};
}

std::string ContentRange(const RangeDecision& d, std::uint64_t size) {
  // Needs a length of at least 1, which DecideRange ensures for every Partial.
  if (d.outcome == RangeOutcome::Partial) return fmt::format("bytes {}-{}/{}", d.first, d.first + d.length - 1, size);
  return fmt::format("bytes */{}", size);
}

}  // namespace vesk::http
