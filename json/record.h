// One declarative description per record: its name, package, route metadata and fields with their
// tags. Binding, validation, the JSON writer and the API document all read this one description.
//
//   template <> struct vesk::json::record<LoginReq> {
//     static constexpr std::string_view name = "LoginReq";
//     static constexpr std::string_view package = "vesk/api/v1/common";
//     static constexpr RouteMeta meta{.path = "/login", .method = "get", .tags = "Login", .summary = "Demo"};
//     static constexpr auto fields = std::make_tuple(
//         field("Email", &LoginReq::Email, {.json = "email", .v = "required", .dc = "email"}), ...);
//   };
#pragma once

#include <string_view>
#include <tuple>
#include <utility>

#include "text/ascii.h"

namespace vesk::json {

// Route metadata carried by a request record; tags and summary feed only the API document.
struct RouteMeta {
  std::string_view path;
  std::string_view method;
  std::string_view tags;
  std::string_view summary;
  std::string_view domain;
};

// Per-field tags. `vesk` is the binder's own name tag and ranks above `param`.
struct FieldTags {
  std::string_view json;
  std::string_view v;
  std::string_view dc;
  std::string_view vesk;
  std::string_view param;
  std::string_view p;
  std::string_view c;
  std::string_view valid;
};

template <class R, class T>
struct Field {
  using record_type = R;
  using value_type = T;
  std::string_view name;
  T R::*member;
  FieldTags tags;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, FieldTags tags = {}) {
  return Field<R, T>{name, member, tags};
}

// Specialised for every record type.
template <class T>
struct record;

template <class T>
concept Record = requires {
  { record<T>::name } -> std::convertible_to<std::string_view>;
  record<T>::fields;
};

template <class T>
concept RouteRecord = Record<T> && requires {
  { record<T>::meta } -> std::convertible_to<RouteMeta>;
};

template <Record T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, record<T>::fields);
}

template <Record T>
constexpr std::string_view package_of() {
  if constexpr (requires { record<T>::package; }) {
    return record<T>::package;
  } else {
    return {};
  }
}

// The name a field is written under in JSON: its `json` tag up to the first comma, else its name.
constexpr std::string_view json_name(std::string_view field_name, const FieldTags& tags) {
  std::string_view n = tags.json.substr(0, tags.json.find(','));
  n = text::TrimChars(n, " ");
  return n.empty() ? field_name : n;
}

}  // namespace vesk::json
