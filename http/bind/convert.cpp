/*
 * Reads numbers from the text of request values, so a JSON number and a string with the same
 * digits are parsed alike. ParseInteger tries plain digits first and falls back on ParseFloat for
 * other spellings of whole numbers.
 */
#include "http/bind/convert.h"

#include <charconv>
#include <cmath>

#include "errors/code.h"
#include "http/params/url.h"

namespace vesk::http::bind_detail {

errors::ErrorPtr ConversionError(std::string_view field, const json::Value& v, std::string_view expected) {
  return errors::NewCode(errors::codes::InvalidParameter,
                         "cannot bind " + QuoteForError(v.to_text(), 64, QuotingForName(field)) + " to field " +
                             std::string(field) + ": expected " + std::string(expected));
}

std::optional<std::string_view> NumericText(const json::Value& v) {
  if (v.is_number()) return std::string_view(v.number_text());
  if (v.is_string()) return std::string_view(v.as_string());
  return std::nullopt;
}

bool ParseInteger(std::string_view text, std::int64_t min, std::uint64_t max, bool& negative,
                  std::uint64_t& magnitude) {
  std::string_view digits = text;
  negative = !digits.empty() && digits.front() == '-';
  if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Reached by empty text, trailing characters and values too large for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    // An integral floating-point literal ("12.0", "1e3") is still a whole number.
    double d = 0;
    // "12.5" fails the floor test. The bound is 2^64, which keeps the cast below within range.
    if (!ParseFloat(text, d) || d != std::floor(d) || std::fabs(d) >= 1.8446744073709552e19) return false;
    negative = d < 0;
    magnitude = static_cast<std::uint64_t>(std::fabs(d));
  }
  if (negative) {
    // For min -128 this gives 127 + 1 = 128. Adding 1 before negating avoids overflow at the
    // lowest 64-bit value. With min 0 only "-0" passes.
    const std::uint64_t limit = min < 0 ? static_cast<std::uint64_t>(-(min + 1)) + 1 : 0;
    if (magnitude > limit) return false;
    if (magnitude == 0) negative = false;
    return true;
  }
  return magnitude <= max;
}

bool ParseFloat(std::string_view text, double& out) {
  // std::from_chars accepts a leading '-' but not a '+'. It also reads "inf" and "nan", which the
  // finite test turns away.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(out);
}

}  // namespace vesk::http::bind_detail
