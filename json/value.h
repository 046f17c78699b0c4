// The value tree shared by configuration files and request data: maps with text keys, lists and
// scalars. Numbers keep the literal text they were written with, so "12.50" stays "12.50".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

// A number held as its literal text.
struct Number {
  std::string text;
  bool operator==(const Number&) const = default;
};

class Value {
 public:
  // GCC 12 takes a scoped enumerator for a shadow of the namespace's type of the same name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind { Null, Bool, Number, String, Array, Object };
#pragma GCC diagnostic pop

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(std::move(n)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  static Value number(std::string text) { return Value(Number{std::move(text)}); }
  static Value number(std::int64_t n) { return Value(Number{std::to_string(n)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  const std::string& number_text() const { return std::get<Number>(v_).text; }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Member lookup on an object; nullptr when this is no object or the key is missing.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // The value's text: strings as they are, numbers as their literal, booleans as "true"/"false",
  // null as "", lists and maps as compact JSON.
  std::string to_text() const;

  // Empty text, empty list or empty map, or null.
  bool is_empty() const;

  bool operator==(const Value&) const = default;

  // Dotted-path lookup: each part is an exact map key or a decimal list index. nullptr when the path is
  // empty or leaves the tree.
  const Value* at_path(std::string_view dotted) const;

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

const char* kind_name(Value::Kind k);

}  // namespace vesk::json
