// A run-time description of a record, made from its compile-time description (json/record.h): the
// record's name, package and route metadata, and per field its names, tags and the kind of value it
// holds. The API document generator walks these instead of instantiating templates per record.
//
//   const json::RecordSchema& s = json::SchemaOf<LoginReq>();
//   s.fields[0].json_name == "email", s.fields[0].type->kind == json::TypeKind::String
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace vesk::json {

struct RecordSchema;

// The kind of value a field holds, as a JSON reader sees it.
// GCC 12 takes a scoped enumerator for a shadow of the namespace's type of the same name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class TypeKind { String, Integer, Number, Boolean, Any, Array, Object, Record };
#pragma GCC diagnostic pop

struct TypeSchema {
  TypeKind kind = TypeKind::Any;
  // Array: the element type; Object: the type of every member value.
  const TypeSchema* element = nullptr;
  // Record: the nested record. A function rather than a pointer so that a record may refer to
  // itself (directly or through a list) without recursing while the schemas are being built.
  const RecordSchema& (*record)() = nullptr;
};

struct FieldSchema {
  std::string_view name;       // the member's name in the program, e.g. "Email"
  std::string_view json_name;  // the name it is read and written under, e.g. "email"
  FieldTags tags;
  const TypeSchema* type = nullptr;

  // Only members whose name starts with an upper-case ASCII letter are bound and described.
  bool exported() const { return !name.empty() && name.front() >= 'A' && name.front() <= 'Z'; }
};

struct RecordSchema {
  std::string_view name;
  std::string_view package;  // e.g. "vesk/api/v1/common"; empty when the record names none
  std::optional<RouteMeta> meta;
  std::vector<FieldSchema> fields;
};

template <Record T>
const RecordSchema& SchemaOf();

namespace detail {

template <class T>
struct schema_unwrap {
  using type = T;
};
template <class T>
struct schema_unwrap<std::optional<T>> {
  using type = T;
};
template <class T>
struct schema_unwrap<std::shared_ptr<T>> {
  using type = T;
};
template <class T>
struct schema_unwrap<std::unique_ptr<T>> {
  using type = T;
};
template <class T>
struct schema_unwrap<T*> {
  using type = T;
};

template <class T>
constexpr TypeSchema make_type_schema();

// One constant per type; pointers between them are fixed at compile time.
template <class T>
inline constexpr TypeSchema kTypeSchema = make_type_schema<T>();

template <class T>
constexpr TypeSchema make_type_schema() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_convertible_v<const U&, std::string_view> && !std::is_same_v<U, std::nullptr_t>) {
    return {TypeKind::String};  // before pointers: a const char* is text, as the JSON writer has it
  } else if constexpr (!std::is_same_v<typename schema_unwrap<U>::type, U>) {
    // optional, smart and raw pointers describe what they point at
    return kTypeSchema<std::remove_cv_t<typename schema_unwrap<U>::type>>;
  } else if constexpr (std::is_same_v<U, Value> || std::is_same_v<U, std::nullptr_t>) {
    return {TypeKind::Any};
  } else if constexpr (std::is_same_v<U, bool>) {
    return {TypeKind::Boolean};
  } else if constexpr (std::is_integral_v<U>) {
    return {TypeKind::Integer};
  } else if constexpr (std::is_floating_point_v<U>) {
    return {TypeKind::Number};
  } else if constexpr (is_vector<U>::value) {
    return {TypeKind::Array, &kTypeSchema<typename U::value_type>};
  } else if constexpr (is_map<U>::value) {
    return {TypeKind::Object, &kTypeSchema<typename U::mapped_type>};
  } else if constexpr (Record<U>) {
    return {TypeKind::Record, nullptr, &SchemaOf<U>};
  } else {
    return {TypeKind::Any};  // a value the reader takes as it comes
  }
}

}  // namespace detail

// The description of a member type: `TypeSchemaOf<std::vector<int>>().element->kind == Integer`.
template <class T>
constexpr const TypeSchema& TypeSchemaOf() {
  return detail::kTypeSchema<T>;
}

// Built once, on first use; safe to call from several threads.
template <Record T>
const RecordSchema& SchemaOf() {
  static const RecordSchema schema = [] {
    RecordSchema s;
    s.name = record<T>::name;
    s.package = package_of<T>();
    if constexpr (RouteRecord<T>) s.meta = RouteMeta(record<T>::meta);
    for_each_field<T>([&](const auto& f) {
      using F = typename std::remove_cvref_t<decltype(f)>::value_type;
      s.fields.push_back(FieldSchema{f.name, json_name(f.name, f.tags), f.tags, &TypeSchemaOf<F>()});
    });
    return s;
  }();
  return schema;
}

}  // namespace vesk::json
