// Bind and validate: fills a request record from the request data map of a request's parse state and
// validates its tagged fields.
//
//   LoginReq req;
//   if (errors::ErrorPtr err = http::BindAndValidate(state, req)) { ... answer code 51 ... }
//
// A request whose parameters cannot be read throws errors::Fault (the dispatcher answers 500 with its
// text); a value that has no form in its field's type (code 53) and a failed validation (code 51) are
// returned. Binding the same request again reads the same maps and gives the same outcome.
#pragma once

#include "errors/error.h"
#include "http/bind/convert.h"
#include "http/params/state.h"
#include "http/bind/validate.h"
#include "json/record.h"

namespace vesk::http {

template <json::Record T>
errors::ErrorPtr BindAndValidate(ParseState& state, T& record) {
  const json::Object& data = state.RequestData();
  if (errors::ErrorPtr err = FillRecord(data, record)) return err;
  return ValidateRecord<T>(data);
}

}  // namespace vesk::http
