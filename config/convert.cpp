/*
 * Converts one configuration value to the type a setting wants, reporting failure through the
 * returned error and the result through the out parameter. Lists and maps are turned away first
 * wherever a scalar is wanted; the remaining kinds go to the json helpers or to the number parser
 * here. The list and map conversions apply the text conversion to each element and stop at the
 * first one that fails.
 */
#include "config/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "json/forms.h"
#include "text/ascii.h"

namespace vesk::config {
namespace {

bool is_container(const json::Value& v) { return v.is_array() || v.is_object(); }

errors::ErrorPtr refuse(const json::Value& v, std::string_view type) {
  return errors::New(std::string(KindName(v)) + " cannot be converted to " + std::string(type));
}

// Decimal integers directly; anything else that reads as a finite floating-point number is cut.
std::optional<std::int64_t> parse_whole(std::string_view s) {
  s = text::TrimSpaceTab(s);
  // Blank text counts as 0, the same as null does in ToWholeNumber.
  if (s.empty()) return 0;
  // std::from_chars accepts a leading minus but no plus, so the plus is dropped first.
  std::string_view digits = s.front() == '+' ? s.substr(1) : s;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end pointer must reach the end of the text; otherwise "12abc" would pass as 12.
  if (ec == std::errc() && p == digits.data() + digits.size()) return n;
  // Second attempt for fractions, exponents and integers too large for 64 bits: "2.9" gives 2,
  // "-2.9" gives -2 and "1e3" gives 1000.
  double d = 0;
  auto [q, ec2] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec2 != std::errc() || q != digits.data() + digits.size() || !std::isfinite(d)) return std::nullopt;
  d = std::trunc(d);
  // Both limits are powers of two that a double holds exactly. The upper one is excluded because
  // 2^63 does not fit, and casting a value outside the range is undefined behaviour.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::string_view KindName(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Array: return "a list";
    case json::Value::Kind::Object: return "a map";
    case json::Value::Kind::String: return "a text";
    case json::Value::Kind::Number: return "a number";
    case json::Value::Kind::Bool: return "a boolean";
    case json::Value::Kind::Null: return "an empty value";
  }
  return "a value";
}

errors::ErrorPtr ToText(const json::Value& v, std::string& out) {
  if (is_container(v)) return refuse(v, "a text");
  out = v.to_text();
  return nullptr;
}

errors::ErrorPtr ToWholeNumber(const json::Value& v, std::int64_t& out) {
  switch (v.kind()) {
    case json::Value::Kind::Null: out = 0; return nullptr;
    case json::Value::Kind::Bool: out = v.as_bool() ? 1 : 0; return nullptr;
    case json::Value::Kind::Number:
    case json::Value::Kind::String: {
      // A number is parsed from its literal, so integers above 2^53 keep every digit.
      const std::string& text = v.is_number() ? v.number_text() : v.as_string();
      if (auto n = parse_whole(text)) {
        out = *n;
        return nullptr;
      }
      return errors::New("\"" + text + "\" is not a whole number within 64 bits");
    }
    default: return refuse(v, "a whole number");
  }
}

errors::ErrorPtr ToBoolean(const json::Value& v, bool& out) {
  if (is_container(v)) return refuse(v, "a boolean");
  out = json::ToBool(v);
  return nullptr;
}

errors::ErrorPtr ToDuration(const json::Value& v, std::int64_t& out) {
  if (is_container(v)) return refuse(v, "a duration");
  out = json::ToDurationNs(v);
  return nullptr;
}

errors::ErrorPtr ToSizeValue(const json::Value& v, std::int64_t& out) {
  if (is_container(v)) return refuse(v, "a size");
  out = json::ToSize(v);
  return nullptr;
}

errors::ErrorPtr ToTextList(const json::Value& v, std::vector<std::string>& out) {
  // Cleared before any check, so a refusal never leaves old items behind; after a bad item, those
  // before it remain.
  out.clear();
  if (v.is_object()) return refuse(v, "a list of texts");
  if (v.is_null() || (v.is_string() && v.as_string().empty())) return nullptr;
  if (!v.is_array()) {
    // A lone text is not split: "a, b" becomes one item.
    out.push_back(v.to_text());
    return nullptr;
  }
  for (const auto& item : v.as_array()) {
    std::string s;
    // Tested ahead of ToText, whose own refusal would not say that a list item is at fault.
    if (is_container(item)) return errors::New("a list item: " + refuse(item, "a text")->text());
    if (auto err = ToText(item, s)) return err;
    out.push_back(std::move(s));
  }
  return nullptr;
}

errors::ErrorPtr ToTextMap(const json::Value& v, std::map<std::string, std::string>& out) {
  out.clear();
  if (v.is_null()) return nullptr;
  if (!v.is_object()) return refuse(v, "a map of texts");
  for (const auto& [key, value] : v.as_object()) {
    std::string s;
    if (is_container(value)) return errors::New("member \"" + key + "\": " + refuse(value, "a text")->text());
    if (auto err = ToText(value, s)) return err;
    // Assignment overwrites, so a key met twice would keep its later value.
    out[key] = std::move(s);
  }
  return nullptr;
}

}  // namespace vesk::config
