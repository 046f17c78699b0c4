// The handler wrapper of typed handlers: make the request record, bind and validate it, call the
// handler only for a valid record, keep its result record and error.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "errors/error.h"
#include "http/bind/bind_request.h"
#include "http/request.h"
#include "http/routing/route.h"
#include "json/record.h"
#include "json/schema.h"

namespace vesk::http {

// A typed handler's result: the result record (may be null) and an error.
template <class Res>
struct Result {
  std::shared_ptr<Res> res;
  errors::ErrorPtr err;
};

// `obj` must outlive the call; the route's handler function, which owns it, does.
template <class Req, class Res, class C, class Method>
boost::asio::awaitable<void> WrapTypedHandler(Request& r, C& obj, Method method) {
  Req record{};
  if (errors::ErrorPtr err = BindAndValidate(r, record)) {
    r.set_error(std::move(err));
    co_return;
  }
  Result<Res> result = co_await (obj.*method)(r.context(), record);
  if (result.res) r.set_result(ResultRecord::Of(result.res));
  if (result.err) r.set_error(std::move(result.err));
}

// Attaches what the API document needs to know of a handler's records.
template <class Req, class Res>
void SetRecordDocs(RecordDoc& doc) {
  doc.request_schema = &json::SchemaOf<Req>();
  if constexpr (json::Record<Res>) doc.result_schema = &json::SchemaOf<Res>();
}

}  // namespace vesk::http
