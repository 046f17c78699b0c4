// Conversion of one request data value into a record field of a supported type: text, integers,
// floating point, bool, json::Value, std::optional, std::vector and nested records.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "errors/error.h"
#include "http/bind/names.h"
#include "json/forms.h"
#include "json/record.h"
#include "json/type_traits.h"
#include "json/value.h"

namespace vesk::http {

namespace bind_detail {

using json::detail::is_optional;
using json::detail::is_vector;

// The failure of a value that has no form in the field's type; code 53.
errors::ErrorPtr ConversionError(std::string_view field, const json::Value& v, std::string_view expected);

// Text of a number or string value for numeric parsing; nullopt for other kinds.
std::optional<std::string_view> NumericText(const json::Value& v);
// Whole numbers within [min, max]; also accepts integral floating-point literals such as "12.0".
bool ParseInteger(std::string_view text, std::int64_t min, std::uint64_t max, bool& negative, std::uint64_t& magnitude);
bool ParseFloat(std::string_view text, double& out);

}  // namespace bind_detail

template <class T>
errors::ErrorPtr ConvertValue(const json::Value* v, T& out, std::string_view field);

// Fills every binding field of `record` from `data` (exact names first, then loose matching). Fields
// without a value are reset to their zero value.
template <json::Record T>
errors::ErrorPtr FillRecord(const json::Object& data, T& record, std::string_view path = {}) {
  // The names, and the forms loose matching compares, come from the record's description alone:
  // gathered once per record type.
  struct Names {
    std::vector<std::string_view> names;
    std::vector<std::string> loose;
    std::vector<char> binds;  // per field: whether it takes part in binding
  };
  static const Names names = [] {
    Names n;
    json::for_each_field<T>([&](const auto& f) {
      n.binds.push_back(TakesPartInBinding(f.name));
      if (!n.binds.back()) return;
      n.names.push_back(ParamName(f.name, f.tags));
      n.loose.push_back(json::LooseKey(n.names.back()));
    });
    return n;
  }();
  // The entries each name takes (MatchNames), in storage on the stack for the usual few fields.
  boost::container::small_vector<const json::Entry*, 8> entries(names.names.size(), nullptr);
  json::MatchKeys(data, names.names, names.loose, json::ExactKeys::BeforeLoose, entries);
  errors::ErrorPtr err;
  std::size_t i = 0;
  std::size_t field_index = 0;
  json::for_each_field<T>([&](const auto& f) {
    if (err || !names.binds[field_index++]) return;
    const json::Entry* entry = entries[i++];
    const json::Value* value = entry ? &entry->second : nullptr;
    if (path.empty()) {
      err = ConvertValue(value, record.*(f.member), f.name);
      return;
    }
    const std::string field = std::string(path) + "." + std::string(f.name);
    err = ConvertValue(value, record.*(f.member), field);
  });
  return err;
}

template <class T>
errors::ErrorPtr ConvertValue(const json::Value* v, T& out, std::string_view field) {
  using namespace bind_detail;
  if (v && v->is_null()) v = nullptr;
  if constexpr (std::is_same_v<T, json::Value>) {
    out = v ? *v : json::Value();
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      out.reset();
      return nullptr;
    }
    typename T::value_type inner{};
    if (auto err = ConvertValue(v, inner, field)) return err;
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v) out.clear();
    else if (v->is_string()) out = v->as_string();  // into the field's own room, with no text made first
    else out = v->to_text();
  } else if constexpr (std::is_same_v<T, bool>) {
    out = v ? json::ToBool(*v) : false;
  } else if constexpr (std::is_integral_v<T>) {
    out = 0;
    if (!v) return nullptr;
    if (v->is_bool()) {
      out = v->as_bool() ? 1 : 0;
      return nullptr;
    }
    std::optional<std::string_view> text = NumericText(*v);
    if (!text) return ConversionError(field, *v, "an integer");
    if (text->empty()) return nullptr;
    bool negative = false;
    std::uint64_t magnitude = 0;
    const auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (!ParseInteger(*text, min, max, negative, magnitude)) return ConversionError(field, *v, "an integer in range");
    out = negative ? static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1) : static_cast<T>(magnitude);
  } else if constexpr (std::is_floating_point_v<T>) {
    out = 0;
    if (!v) return nullptr;
    if (v->is_bool()) {
      out = v->as_bool() ? 1 : 0;
      return nullptr;
    }
    std::optional<std::string_view> text = NumericText(*v);
    if (!text) return ConversionError(field, *v, "a number");
    if (text->empty()) return nullptr;
    double d = 0;
    if (!ParseFloat(*text, d)) return ConversionError(field, *v, "a number");
    out = static_cast<T>(d);
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    if (!v) return nullptr;
    if (!v->is_array()) {  // a single value is a list of one
      typename T::value_type item{};
      if (auto err = ConvertValue(v, item, field)) return err;
      out.push_back(std::move(item));
      return nullptr;
    }
    const json::Array& items = v->as_array();
    out.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto err = ConvertValue(&items[i], out[i], std::string(field) + "[" + std::to_string(i) + "]")) return err;
    }
  } else if constexpr (json::Record<T>) {
    if (!v) {
      out = T{};
      return nullptr;
    }
    if (!v->is_object()) return ConversionError(field, *v, "a map");
    return FillRecord(v->as_object(), out, field);
  } else {
    static_assert(sizeof(T) == 0, "field type is not supported by binding");
  }
  return nullptr;
}

}  // namespace vesk::http
