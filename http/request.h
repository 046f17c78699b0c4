// Stand-in for the HTTP layer's request until the HTTP server lands on this branch: only the part of
// the interface that the chat endpoint uses, with inert bodies. The real header replaces this file.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/system/error_code.hpp>

#include "ctx/context.h"
#include "errors/error.h"
#include "json/record.h"
#include "json/value.h"
#include "net/stream.h"

namespace vesk::http {

class Request {
 public:
  const boost::beast::http::request_header<>& header() const { return header_; }
  boost::asio::awaitable<boost::system::error_code> WriteDirect(std::string bytes) {
    co_return boost::asio::error::operation_not_supported;
  }
  struct TakeOver {
    net::Stream* stream = nullptr;
    std::size_t buffered_bytes = 0;
    errors::ErrorPtr err;
  };
  TakeOver Hijack() { return {nullptr, 0, errors::Text("http: connection take-over not available")}; }

 private:
  boost::beast::http::request_header<> header_;
};

inline Request* RequestFrom(const Context& ctx) { return static_cast<Request*>(ctx.request()); }

template <class Res>
struct Result {
  std::shared_ptr<Res> res;
  errors::ErrorPtr err;
};

template <json::Record T>
errors::ErrorPtr BindAndValidate(Request& r, T& record) {
  return nullptr;
}

[[noreturn]] inline void WriteJsonExit(Request& r, const json::Value& v) {
  throw std::logic_error("http: JSON writer not available");
}

}  // namespace vesk::http
