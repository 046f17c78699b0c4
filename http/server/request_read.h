// Reading one request off a connection: its header block, then its body. What the connection's buffer
// holds already is parsed at once, on the connection's own task; a coroutine of its own runs only for
// bytes still to come (a header block split over reads, a body), or for the refusal of a header.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "http/headers.h"
#include "http/response/response_writer.h"
#include "http/server/answer_write.h"
#include "http/server/connection_deadline.h"
#include "http/server/framing.h"
#include "http/server/header_block.h"
#include "http/params/state.h"
#include "http/server/request_parser.h"
#include "http/settings.h"

namespace vesk::http {

// A request as read off the connection, before it is served.
struct IncomingRequest {
  std::unique_ptr<RequestParser> parser;
  HeaderBlockCount header;
  std::optional<BodyReadError> body_error;
  std::chrono::steady_clock::time_point started;
  // When reading it began, with its first bytes buffered; its start too unless its header needed reads.
  std::chrono::steady_clock::time_point began;
  bool header_waited = false;  // the header block needed reads after `began`
  bool close_after = false;    // the connection closes after the answer
  bool keep_alive = false;
  bool http10 = false;
  bool head = false;
};

// Starts reading the next request, whose first bytes are in the connection's buffer: readTimeout runs
// from here.
inline IncomingRequest StartRequest(ConnectionDeadline& deadline, const ServerSettings& s) {
  IncomingRequest in;
  in.began = std::chrono::steady_clock::now();
  deadline.SetAfter(s.read_timeout_ns, in.began);
  in.parser = std::make_unique<RequestParser>();
  // The body limit is checked in TakeHeader, after the header, so that an oversized body still reaches
  // the handler as a failed read instead of ending the request unanswered.
  in.parser->body_limit(boost::none);
  in.header = StartHeaderBlock(*in.parser, static_cast<std::size_t>(s.header_limit()));
  return in;
}

// A header that could not be read (`ec`, as the deadline translates it) is answered, unless the
// connection ended or timed out; the connection then closes: nothing after it is read as a request.
template <class S>
boost::asio::awaitable<void> RefuseHeader(S& stream, ConnectionDeadline& deadline, boost::system::error_code ec,
                                          const ServerSettings& s) {
  namespace asio = boost::asio;
  namespace bhttp = boost::beast::http;
  if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == boost::beast::error::timeout ||
      ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
    co_return;
  int status = RefusalStatus(ec);
  ResponseHeaders h;
  h.Set("Content-Type", "text/plain; charset=utf-8");
  std::string body = std::string(ReasonPhrase(status));
  std::string out = SerializeResponse(status, h, body, {.close = true});
  // The refusal has a limit of its own.
  deadline.SetAfter(s.write_timeout_ns > 0 ? s.write_timeout_ns : 10 * kSecond);
  co_await WriteAll(stream, asio::buffer(out));
}

// Once the header is complete: the request starts (the time its body takes to arrive is part of it)
// and its body limit is applied. True when a body is left for ReadBody.
inline bool TakeHeader(IncomingRequest& in, const ServerSettings& s) {
  // A header block that was buffered whole was read when reading the request began.
  in.started = in.header_waited ? std::chrono::steady_clock::now() : in.began;
  if (s.client_max_body_size > 0) {
    auto limit = static_cast<std::uint64_t>(s.client_max_body_size);
    if (auto length = in.parser->content_length(); length && *length > limit) {
      // Not read at all: the rest of the connection's bytes are this body, so the connection closes.
      in.body_error = BodyReadError::TooLarge();
      in.close_after = true;
    } else {
      in.parser->body_limit(limit);
    }
  }
  return !in.parser->is_done() && !in.body_error;
}

// Reads the body whole, after the interim answer a client that expects one waits for. A body that
// cannot be read whole is kept as the request's body error, and the connection closes after the answer.
template <class S>
boost::asio::awaitable<void> ReadBody(S& stream, boost::beast::flat_buffer& buffer, ConnectionDeadline& deadline,
                                      IncomingRequest& in) {
  namespace asio = boost::asio;
  namespace bhttp = boost::beast::http;
  // Reading the body moves or replaces the buffered bytes the head's lines are views of.
  in.parser->head().KeepOwnText();
  if (boost::beast::iequals(in.parser->head()["Expect"], "100-continue")) {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    co_await WriteAll(stream, asio::buffer(kContinue));
  }
  boost::system::error_code ec;
  co_await bhttp::async_read(stream, buffer, *in.parser, asio::redirect_error(asio::use_awaitable, ec));
  ec = deadline.Translate(ec);
  if (!ec) co_return;
  in.close_after = true;
  if (ec == bhttp::error::body_limit) in.body_error = BodyReadError::TooLarge();
  else if (ec == bhttp::error::partial_message || ec == asio::error::eof || ec == bhttp::error::end_of_stream)
    in.body_error = BodyReadError::EndOfInput("unexpected EOF");
  else in.body_error = BodyReadError{ec.message(), false};
}

// What the connection needs of the request once it is read.
inline void FinishRead(IncomingRequest& in, const ServerSettings& s) {
  in.keep_alive = s.keep_alive && in.parser->keep_alive() && !in.close_after;
  in.http10 = in.parser->head().version() == 10;
  in.head = in.parser->head().method() == boost::beast::http::verb::head;
}

}  // namespace vesk::http
