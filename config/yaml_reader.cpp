// YAML through yaml-cpp. yaml-cpp leaves plain scalars untyped, so they are resolved here as YAML 1.2's
// core schema does: null, booleans, integers (decimal text kept, 0x/0o turned into decimal), floats; every
// other scalar, and every quoted one, is text. Merge keys ("<<") are applied.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "config/readers.h"

namespace vesk::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_null_text(const std::string& s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> bool_text(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// [-+]?[0-9]+, or 0x / 0o followed by hexadecimal / octal digits. Gives the decimal text.
std::optional<std::string> integer_text(const std::string& s) {
  std::string_view v = s;
  // 0x1F gives "31" and 0o17 gives "15". A bare 0x is too short for this branch and fails the
  // digit check below, as does a signed form such as -0x1F, so both end as text.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'o')) {
    int base = v[1] == 'x' ? 16 : 8;
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(v.data() + 2, v.data() + v.size(), n, base);
    // Refuses a stray character, as in 0x1G, and a value beyond 64 bits; resolve_plain then keeps
    // the scalar as text.
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return std::to_string(n);
  }
  bool neg = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  for (char c : v) {
    if (!is_digit(c)) return std::nullopt;
  }
  // The digits are copied and not converted, so an integer of any length keeps its digits and
  // cannot overflow. A plus sign is dropped: +12 gives "12".
  return neg ? "-" + std::string(v) : std::string(v);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, and the infinities and not-a-number.
std::optional<std::string> float_text(const std::string& s) {
  for (std::string_view inf : {".inf", ".Inf", ".INF"}) {
    if (s == inf || s == "+" + std::string(inf)) return "inf";
    if (s == "-" + std::string(inf)) return "-inf";
  }
  // A signed .nan does not match here and fails the digit count below, so it stays text.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return "nan";
  std::string_view v = s;
  std::string sign;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    if (v[0] == '-') sign = "-";
    v.remove_prefix(1);
  }
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < v.size() && is_digit(v[i])) ++i, ++int_digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && is_digit(v[i])) ++i, ++frac_digits;
  }
  // One side of the point must have digits: 5. and .5 pass, while a lone point or sign does not.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < v.size() && is_digit(v[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // The whole text must be used up: 1.2.3 stops at its second point and is no number.
  if (i != v.size()) return std::nullopt;
  return sign + std::string(v);
}

// Each test claims the whole text or passes it on: 12 is taken by integer_text, 1e3 by float_text,
// and 12abc is left as a string. Plain digits would suit both number readers, with the same
// result.
json::Value resolve_plain(const std::string& s) {
  if (is_null_text(s)) return json::Value();
  if (auto b = bool_text(s)) return json::Value(*b);
  if (auto n = integer_text(s)) return json::Value::number(*n);
  if (auto f = float_text(s)) return json::Value::number(*f);
  return json::Value(s);
}

json::Value resolve_scalar(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& s = node.Scalar();
  // yaml-cpp marks a plain scalar without a tag of its own with "?", and only such a scalar has
  // its type worked out from its text. A quoted "true" therefore stays text.
  if (tag == "?") return resolve_plain(s);
  if (tag == "tag:yaml.org,2002:null") return json::Value();
  if (tag == "tag:yaml.org,2002:bool") {
    // A text that does not fit its explicit tag is no error: it falls through to the last return,
    // so !!int abc becomes the string "abc".
    if (auto b = bool_text(s)) return json::Value(*b);
  } else if (tag == "tag:yaml.org,2002:int") {
    if (auto n = integer_text(s)) return json::Value::number(*n);
  } else if (tag == "tag:yaml.org,2002:float") {
    if (auto f = float_text(s)) return json::Value::number(*f);
  }
  return json::Value(s);  // quoted ("!"), !!str, unknown tags
}

std::string position(const YAML::Mark& m) {
  // yaml-cpp counts lines and columns from 0, hence the + 1 below; a null mark has no position to
  // show.
  if (m.is_null()) return "yaml: ";
  return "yaml: line " + std::to_string(m.line + 1) + ", column " + std::to_string(m.column + 1) + ": ";
}

// Turns yaml-cpp nodes into a JSON tree by recursion. An alias shares the node of its target, so
// the target is walked, and charged to the budget, again at each use. The budget only falls, so a
// converter serves one document.
class Converter {
 public:
  // Aliases can expand a small file into a huge tree; the budget bounds that.
  explicit Converter(std::size_t budget) : budget_(budget) {}

  errors::ErrorPtr convert(const YAML::Node& node, json::Value& out, std::size_t depth) {
    // Each value costs one unit, scalars included. ReadYaml grants 4 per byte plus 1024, so 100
    // bytes of content allow 1424 values.
    if (budget_ == 0) return errors::New("yaml: aliases expand into too many values");
    --budget_;
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null: out = json::Value(); return nullptr;
      case YAML::NodeType::Scalar: out = resolve_scalar(node); return nullptr;
      case YAML::NodeType::Sequence: {
        // Only containers are checked, as scalars end the recursion by themselves. An alias inside
        // its own target would recurse without end if neither this limit nor the budget stopped
        // it.
        if (depth >= kMaxDepth) return too_deep(node);
        json::Array items;
        items.reserve(node.size());
        for (const auto& item : node) {
          json::Value v;
          if (auto err = convert(item, v, depth + 1)) return err;
          items.push_back(std::move(v));
        }
        out = std::move(items);
        return nullptr;
      }
      case YAML::NodeType::Map:
        if (depth >= kMaxDepth) return too_deep(node);
        return convert_map(node, out, depth);
    }
    return errors::New(position(node.Mark()) + "unknown node type");
  }

 private:
  errors::ErrorPtr too_deep(const YAML::Node& node) {
    return errors::New(position(node.Mark()) + "nesting deeper than " + std::to_string(kMaxDepth) +
                       " levels (or an alias that contains itself)");
  }

  errors::ErrorPtr convert_map(const YAML::Node& node, json::Value& out, std::size_t depth) {
    json::Object members;
    std::vector<json::Object> merged;
    for (const auto& kv : node) {
      const YAML::Node& key = kv.first;
      if (!key.IsScalar() && !key.IsNull()) {
        return errors::New(position(key.Mark()) + "a map key must be a scalar");
      }
      json::Value v;
      if (auto err = convert(kv.second, v, depth + 1)) return err;
      // Names are the key's text as written, whatever its type: the key 1 becomes "1". A null key
      // becomes the empty name.
      std::string name = key.IsNull() ? std::string() : key.Scalar();
      // Only a plain << merges; a quoted one has the tag "!" and becomes an ordinary member.
      if (name == "<<" && key.Tag() == "?") {
        if (auto err = collect_merge(kv.second, std::move(v), merged)) return err;
        continue;
      }
      // If a name comes twice, the value met last stays.
      members[name] = std::move(v);
    }
    // Keys written in the map itself win over merged ones; earlier merge sources win over later ones.
    for (auto& source : merged) {
      // try_emplace leaves a present member alone. With b: 4 in the map itself and the sources {a:
      // 1} and {a: 2, b: 3}, the result is a: 1, b: 4. Running after the loop makes the place of
      // << in the map irrelevant.
      for (auto& [k, v] : source) members.try_emplace(k, std::move(v));
    }
    out = std::move(members);
    return nullptr;
  }

  errors::ErrorPtr collect_merge(const YAML::Node& node, json::Value v, std::vector<json::Object>& merged) {
    if (v.is_object()) {
      merged.push_back(std::move(v.as_object()));
      return nullptr;
    }
    // The items are already converted, so their own merge keys have been applied. An empty list
    // passes the test and merges nothing.
    if (v.is_array() && std::all_of(v.as_array().begin(), v.as_array().end(),
                                    [](const json::Value& item) { return item.is_object(); })) {
      for (auto& item : v.as_array()) merged.push_back(std::move(item.as_object()));
      return nullptr;
    }
    // A << without a value also ends here, since it was converted to null.
    return errors::New(position(node.Mark()) + "a merge key (<<) needs a map or a list of maps");
  }

  std::size_t budget_;
};

}  // namespace

errors::ErrorPtr ReadYaml(std::string_view content, json::Value& out) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(content));
  } catch (const YAML::Exception& e) {
    // YAML::Exception derives from std::exception, so it must be caught first or the position
    // would be lost.
    return errors::New(position(e.mark) + e.msg);
  } catch (const std::exception& e) {
    return errors::New(std::string("yaml: ") + e.what());
  }
  // Every value of a document without aliases takes at least one byte of content.
  Converter converter(content.size() * 4 + 1024);
  // yaml-cpp's node accessors can throw too, so the conversion needs a handler of its own.
  try {
    return converter.convert(root, out, 0);
  } catch (const YAML::Exception& e) {
    return errors::New(position(e.mark) + e.msg);
  }
}

}  // namespace vesk::config
