// The exact JSON writer: compact, no trailing line feed, <, > and & and U+2028/U+2029 as \u escapes,
// invalid UTF-8 replaced by U+FFFD, map keys in byte order, record members in declaration order.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.h"
#include "json/type_traits.h"
#include "json/value.h"

namespace vesk::json {

// Thrown when a value has no JSON form (for example a NaN).
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void number_text(std::string_view literal) { out_ += literal; }
  void integer(std::int64_t n) { append_decimal(n); }
  void unsigned_integer(std::uint64_t n) { append_decimal(n); }
  void floating(double d);
  void string(std::string_view s);
  void value(const Value& v);

  void begin_object() {
    out_ += '{';
    first_ = true;
  }
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    string(k);
    out_ += ':';
    first_ = true;
  }
  void end_object() {
    out_ += '}';
    first_ = false;
  }
  void begin_array() {
    out_ += '[';
    first_ = true;
  }
  void element() {
    if (!first_) out_ += ',';
    first_ = true;
  }
  void end_array() {
    out_ += ']';
    first_ = false;
  }
  // Marks that a value has been written inside the current container.
  void wrote() { first_ = false; }

  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

  template <class T>
  void any(const T& v);

 private:
  // The digits go straight into the text: no string of their own per number.
  template <class Int>
  void append_decimal(Int n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, static_cast<std::size_t>(end - digits));
  }

  std::string out_;
  bool first_ = true;
};

// Appends the JSON escape form of a string, quotes included.
void append_quoted(std::string& out, std::string_view s);

std::string to_json(const Value& v);

template <class T>
std::string to_json(const T& v) {
  Writer w;
  w.any(v);
  return w.take();
}

namespace detail {
template <class T>
struct is_map : std::false_type {};
template <class V, class C, class A>
struct is_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct is_pointer_like : std::false_type {};
template <class T>
struct is_pointer_like<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_pointer_like<std::unique_ptr<T>> : std::true_type {};
}  // namespace detail

template <class T>
void Writer::any(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    value(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    unsigned_integer(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    floating(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    null();
  } else if constexpr (detail::is_optional<T>::value || detail::is_pointer_like<T>::value || std::is_pointer_v<T>) {
    if (v) any(*v);
    else null();
  } else if constexpr (detail::is_vector<T>::value) {
    begin_array();
    for (const auto& e : v) {
      element();
      any(e);
      wrote();
    }
    end_array();
  } else if constexpr (detail::is_map<T>::value) {
    begin_object();  // std::map with std::string keys iterates in byte order
    for (const auto& [k, e] : v) {
      key(k);
      any(e);
      wrote();
    }
    end_object();
  } else if constexpr (requires {
                         v.write;
                         v.ptr;
                       }) {
    if (v.ptr) v.write(*this, v.ptr.get());
    else null();
  } else if constexpr (Record<T>) {
    // A record's member names never change: each type quotes them once, and every write reuses them.
    static const std::vector<std::string> quoted_keys = [] {
      std::vector<std::string> keys;
      for_each_field<T>([&](const auto& f) {
        std::string k;
        append_quoted(k, json_name(f.name, f.tags));
        k += ':';
        keys.push_back(std::move(k));
      });
      return keys;
    }();
    begin_object();
    std::size_t i = 0;
    for_each_field<T>([&](const auto& f) {
      if (!first_) out_ += ',';
      out_ += quoted_keys[i++];
      first_ = true;
      any(v.*(f.member));
      wrote();
    });
    end_object();
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

}  // namespace vesk::json
