/*
 * Lookups and conversions that branch on the kind a value holds. Text conversion yields scalars
 * directly and hands lists and maps to the JSON writer, while path lookup walks down one part at a
 * time, using find for maps. Lookups return pointers into the tree itself, valid only as long as
 * the nodes they point at.
 */
#include "json/value.h"

#include <charconv>

#include "json/writer.h"

namespace vesk::json {

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (!is_object()) return nullptr;
  auto& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

std::string Value::to_text() const {
  switch (kind()) {
    case Kind::Null: return {};
    case Kind::Bool: return as_bool() ? "true" : "false";
    case Kind::Number: return number_text();
    case Kind::String: return as_string();
    default: return to_json(*this);
  }
}

bool Value::is_empty() const {
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::String: return as_string().empty();
    case Kind::Array: return as_array().empty();
    case Kind::Object: return as_object().empty();
    // Booleans and numbers never count as empty, false and 0 included.
    default: return false;
  }
}

const Value* Value::at_path(std::string_view dotted) const {
  if (dotted.empty()) return nullptr;
  const Value* cur = this;
  while (cur) {
    auto dot = dotted.find('.');
    std::string_view part = dotted.substr(0, dot);
    if (cur->is_object()) {
      cur = cur->find(part);
    } else if (cur->is_array()) {
      std::size_t idx = 0;
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), idx);
      // The whole part must be a decimal index inside the list: 1x, -1 and an empty part give
      // nullptr, while 01 reads as 1.
      if (ec != std::errc() || p != part.data() + part.size() || part.empty() || idx >= cur->as_array().size()) {
        return nullptr;
      }
      cur = &cur->as_array()[idx];
    } else {
      return nullptr;
    }
    if (dot == std::string_view::npos) return cur;
    // After a trailing dot an empty part remains, so "a." on a map a looks up the member whose key
    // is empty.
    dotted.remove_prefix(dot + 1);
  }
  return nullptr;
}

const char* kind_name(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Number: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "list";
    case Value::Kind::Object: return "map";
  }
  return "unknown";
}

}  // namespace vesk::json
