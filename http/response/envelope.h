// The response envelope middleware and the JSON writers handlers use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/request.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace vesk::http {

// The JSON record of every envelope answer: code, message, data, always in that order.
struct ResponseEnvelope {
  int Code = 0;
  std::string Message;
  ResultRecord Data;
};

inline constexpr std::string_view kEnvelopeMiddlewareName = "vesk/http.MiddlewareHandlerResponse";

// Runs the rest of the chain, then answers with ResponseEnvelope unless the handler answered itself.
// After a take-over it does nothing more: register it as quiet after a take-over (AfterTakeOver).
boost::asio::awaitable<void> MiddlewareHandlerResponse(Request& r);

// Sets Content-Type "application/json" and appends the value: text and bytes unchanged, anything else
// encoded as JSON. A value without a JSON form fails with a coded error.
void WriteJsonText(Request& r, std::string_view text);

// Sets Content-Type "application/json" and appends what `write(json::Writer&)` writes, with room for
// `room` bytes up front; a value without a JSON form fails with a coded error.
template <class WriteValue>
void WriteJsonWith(Request& r, std::size_t room, WriteValue&& write) {
  r.response_headers().SetKnown("Content-Type", "application/json");
  if (r.taken_over()) return;
  std::string body;
  try {
    json::Writer w;
    w.out().reserve(room);
    write(w);
    body = w.take();
  } catch (const std::exception& e) {
    throw errors::Fault(errors::Wrap(errors::Wrap(errors::Text(e.what()), "json encoding failed"), "WriteJson failed"));
  }
  r.WriteTaken(std::move(body));
}

template <class T>
void WriteJson(Request& r, const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    r.response_headers().Set("Content-Type", "application/json");
    if (!r.taken_over()) r.Write(std::string_view(value));
  } else {
    // Room for a typical answer up front, instead of growing the text several times on the way.
    WriteJsonWith(r, 128, [&](json::Writer& w) { w.any(value); });
  }
}

// WriteJson, then ends the current handler at once.
template <class T>
[[noreturn]] void WriteJsonExit(Request& r, const T& value) {
  WriteJson(r, value);
  r.Exit();
}

}  // namespace vesk::http

template <>
struct vesk::json::record<vesk::http::ResponseEnvelope> {
  static constexpr std::string_view name = "ResponseEnvelope";
  static constexpr std::string_view package = "vesk/http";
  static constexpr auto fields = std::make_tuple(
      field("Code", &vesk::http::ResponseEnvelope::Code, {.json = "code", .dc = "Error code"}),
      field("Message", &vesk::http::ResponseEnvelope::Message, {.json = "message", .dc = "Error message"}),
      field("Data", &vesk::http::ResponseEnvelope::Data,
            {.json = "data", .dc = "Result data for certain request according API definition"}));
};
