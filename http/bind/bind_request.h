// Bind-and-validate of the current request into a request record.
#pragma once

#include "errors/error.h"
#include "http/bind/bind.h"
#include "http/request.h"
#include "json/record.h"

namespace vesk::http {

// Reads the request's parameter maps (each at most once per request) into the record and validates it.
template <json::Record T>
errors::ErrorPtr BindAndValidate(Request& r, T& record) {
  return BindAndValidate(r.parse_state(), record);
}

}  // namespace vesk::http
