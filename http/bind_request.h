// Bind-and-validate of the current request into a request record.
// A first reading of the query string only; the full binder replaces it.
#pragma once

#include <string>

#include "errors/error.h"
#include "http/request.h"
#include "json/forms.h"
#include "json/record.h"

namespace vesk::http {

json::Object QueryMapMinimal(const std::string& raw_query);

template <json::Record T>
errors::ErrorPtr BindAndValidate(Request& r, T& record) {
  json::Object data = QueryMapMinimal(r.raw_query());
  errors::ErrorPtr failure;
  json::for_each_field<T>([&](const auto& f) {
    using V = typename std::decay_t<decltype(f)>::value_type;
    std::string_view name = json::json_name(f.name, f.tags);
    const json::Value* v = json::FindLoose(data, name);
    if constexpr (std::is_same_v<V, std::string>) {
      if (v) record.*(f.member) = v->to_text();
    }
    if (!failure && f.tags.v.find("required") != std::string_view::npos && (!v || v->is_empty())) {
      failure = errors::NewCode(errors::codes::ValidationFailed,
                                "The " + std::string(f.name) + " field is required");
    }
  });
  return failure;
}

}  // namespace vesk::http
