// TOML through toml++. Integers become their decimal text, floats their shortest round-trip text, and
// dates and times their TOML text.
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>

#include "config/readers.h"

namespace vesk::config {
namespace {

std::string float_text(double d) {
  // Tested before the sign is looked at, so a negative NaN also gives "nan".
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // double, so 0.1 gives "0.1". That takes at most 24 characters, as in -2.2250738585072014e-308,
  // so the buffer cannot run out and `ec` is left unchecked.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, end);
}

template <class T>
std::string streamed(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Thrown when dotted keys or table headers nest deeper than kMaxDepth.
struct TooDeep {
  toml::source_position at;
};

json::Value convert(const toml::node& node, std::size_t depth);

json::Value convert_table(const toml::table& t, std::size_t depth) {
  // The root table has depth 0, so containers may sit at depths 0 to kMaxDepth - 1. Throwing
  // leaves the whole recursion at once, for the handler in ReadToml.
  if (depth >= kMaxDepth) throw TooDeep{t.source().begin};
  json::Object members;
  for (const auto& [key, value] : t) members[std::string(key.str())] = convert(value, depth + 1);
  return json::Value(std::move(members));
}

json::Value convert(const toml::node& node, std::size_t depth) {
  switch (node.type()) {
    case toml::node_type::table: return convert_table(*node.as_table(), depth);
    case toml::node_type::array: {
      if (depth >= kMaxDepth) throw TooDeep{node.source().begin};
      json::Array items;
      for (const auto& item : *node.as_array()) items.push_back(convert(item, depth + 1));
      return json::Value(std::move(items));
    }
    case toml::node_type::string: return json::Value(node.as_string()->get());
    case toml::node_type::integer: return json::Value::number(node.as_integer()->get());
    case toml::node_type::floating_point: return json::Value::number(float_text(node.as_floating_point()->get()));
    case toml::node_type::boolean: return json::Value(node.as_boolean()->get());
    case toml::node_type::date: return json::Value(streamed(node.as_date()->get()));
    case toml::node_type::time: return json::Value(streamed(node.as_time()->get()));
    case toml::node_type::date_time: return json::Value(streamed(node.as_date_time()->get()));
    case toml::node_type::none: break;
  }
  return json::Value();
}

// The longest chain of dotted names (a.b.c has 3) outside strings and comments. toml++ recurses once per
// name of a dotted key or table header, so very long chains must be refused before parsing.
std::size_t longest_dotted_chain(std::string_view s) {
  // A lone name is a chain of 1 and each dot adds one, so a.b.c reaches 3. Text without a dot
  // leaves `longest` at 0.
  std::size_t longest = 0, chain = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      // Skips to the closing quote or the line's end without resetting the chain: a."x.y".b counts
      // 3, as the quoted dot is passed over. A backslash escapes the next character only between
      // double quotes.
      for (++i; i < s.size() && s[i] != c && s[i] != '\n'; ++i) {
        if (c == '"' && s[i] == '\\') ++i;
      }
      continue;
    }
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
      // The loop's own step now passes the newline, which would otherwise have reset the chain, so
      // it is reset here.
      chain = 1;
      continue;
    }
    if (c == '.') {
      longest = std::max(longest, ++chain);
    } else if (!(c == ' ' || c == '\t' || c == '_' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                 (c >= 'A' && c <= 'Z'))) {
      // Characters such as '=', ',', '[' or a newline end a chain. Blanks do not, since a . b is
      // also a dotted key.
      chain = 1;
    }
  }
  return longest;
}

}  // namespace

errors::ErrorPtr ReadToml(std::string_view content, json::Value& out) {
  // A chain of exactly kMaxDepth names passes. With a.b.c = 1 the deepest table is b at depth 2,
  // but the header [a.b.c] makes c a table at depth 3, so a header of kMaxDepth names is still
  // refused by convert_table.
  if (longest_dotted_chain(content) > kMaxDepth) {
    return errors::New("toml: a dotted key nests deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  try {
    toml::table table = toml::parse(content);
    // Assigned only when the whole conversion is done, so `out` keeps its old value on an error.
    out = convert_table(table, 0);
    return nullptr;
  } catch (const TooDeep& e) {
    return errors::New("toml: line " + std::to_string(e.at.line) + ": nesting deeper than " +
                       std::to_string(kMaxDepth) + " levels");
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return errors::New("toml: line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                       std::string(e.description()));
  }
}

}  // namespace vesk::config
