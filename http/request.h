// The state of one HTTP request while it runs through the server: the parsed request, the response
// buffer and recorded status, the request error, the result record and the middleware chain position,
// with the settings and routes of the server that reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ctx/context.h"
#include "errors/error.h"
#include "http/chain.h"
#include "http/headers.h"
#include "http/params/state.h"
#include "http/settings.h"
#include "json/value.h"
#include "json/writer.h"
#include "net/request_head.h"
#include "net/stream.h"

namespace vesk::http {

class Router;

// A type-erased result record, written as JSON by the envelope.
struct ResultRecord {
  std::shared_ptr<const void> ptr;
  void (*write)(json::Writer&, const void*) = nullptr;

  explicit operator bool() const { return ptr != nullptr; }
  template <class T>
  static ResultRecord Of(std::shared_ptr<T> p) {
    ResultRecord r;
    r.ptr = std::move(p);
    r.write = [](json::Writer& w, const void* v) { w.any(*static_cast<const T*>(v)); };
    return r;
  }
};

// Thrown to end the current handler or middleware at once; the chain goes on with what follows.
struct HandlerExit {};

// What the connection that reads a request does for it at a take-over; the connection's loop
// implements it and outlives the request.
class ConnectionHooks {
 public:
  // Bytes read past the request header and body.
  virtual std::size_t buffered_bytes() const = 0;
  // The connection is no longer the server's: clears its time limits and lets go of what only the
  // HTTP side needed (the read buffer). Called once, after buffered_bytes.
  virtual void taken_over() = 0;
  // After taken_over: hands the network connection itself to the taker, when the loop can let go of
  // it (a plain TCP connection), so that the loop may end before the taken-over connection does.
  // Null when it cannot; the loop then keeps the connection until the request ends.
  virtual std::unique_ptr<net::Stream> release_connection() { return nullptr; }

 protected:
  ~ConnectionHooks() = default;
};

// What the connection knows about the request beyond its header.
struct ConnectionInfo {
  bool tls = false;
  // Views of the connection's own texts, which outlive each of its requests.
  std::string_view peer_address;  // host part, without brackets
  std::string_view peer_port;
  std::string_view local_address;
  net::Stream* stream = nullptr;
  ConnectionHooks* hooks = nullptr;
};

class Request {
 public:
  using Header = net::RequestHead;

  // `started`: when the request began, that is when its header block had been read; the body may have
  // taken a while to arrive since, and that time belongs to the request.
  // `settings` and `router` are the serving server's and outlive the request.
  Request(const ServerSettings& settings, const Router& router, Header&& header, std::string&& body,
          std::optional<BodyReadError>&& body_error, ConnectionInfo conn,
          std::chrono::steady_clock::time_point started);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The settings of the server that reads the request, and the routes that serve it.
  const ServerSettings& settings() const { return settings_; }
  const Router& router() const { return router_; }
  Context& context() { return ctx_; }

  // The request line and headers as parsed.
  const Header& header() const { return header_; }
  std::string_view method() const;
  // The request target as sent (path and query).
  std::string_view target() const;
  // The request header value (first line), empty when missing.
  std::string_view header_value(std::string_view name) const;
  // The Host header without a trailing ":port".
  std::string host_without_port() const;
  // The URL path as decoded (trailing "/" trimmed during preparation), and the path exactly as sent
  // with its query: views of those that stay valid while the request lives.
  const std::string& path() const { return path_; }
  std::string_view raw_path() const { return raw_path_; }
  std::string_view raw_query() const { return raw_query_; }
  void set_path(std::string p) { path_ = std::move(p); }
  // Serves the request as if it had been sent for `path` (an exact rewrite): both path forms change.
  void RewritePath(std::string path);
  const ConnectionInfo& connection() const { return conn_; }

  std::optional<std::uint64_t> declared_length() const;
  // The parameter maps of this request, read at most once each; made on first use.
  ParseState& parse_state();

  // Response: buffer, status, headers.
  std::string& buffer() { return buffer_; }
  const std::string& buffer() const { return buffer_; }
  int status() const { return status_; }
  void set_status(int s) { status_ = s; }
  ResponseHeaders& response_headers() { return headers_; }
  const ResponseHeaders& response_headers() const { return headers_; }
  // Appends to the response buffer; sets status 200 if unset; nothing after a take-over.
  void Write(std::string_view bytes);
  // The same for bytes the caller gives up: an empty buffer takes them without a copy.
  void WriteTaken(std::string&& bytes);
  // Records a status and appends the body (the reason phrase when none is given).
  void WriteStatus(int status, std::optional<std::string_view> body = std::nullopt);
  // Ends the current handler at once (handler exit).
  [[noreturn]] void Exit();
  // Ends the whole chain: no further item starts.
  [[noreturn]] void ExitAll();

  // Writes bytes straight to the client, past the response buffer, and marks the header as sent.
  boost::asio::awaitable<boost::system::error_code> WriteDirect(std::string bytes);

  struct TakeOver {
    net::Stream* stream = nullptr;
    // Set when the taker owns the connection (`stream` is this one): the request's task may end
    // before the connection does, as nothing of its chain acts after a take-over.
    std::unique_ptr<net::Stream> owned;
    std::size_t buffered_bytes = 0;
    errors::ErrorPtr err;
  };
  // Takes the connection over from the server: clears its time limits and sets the taken-over flag.
  // The request's header, body and parameter maps are released then, since the HTTP side will not
  // answer it any more: whoever takes over reads what it needs of them first. The connection itself
  // is handed over (`owned`) when the request's chain is quiet after a take-over and the connection's
  // loop can let go of it; otherwise it stays the loop's until the request ends.
  TakeOver Hijack();

  // Request error and result record.
  const errors::ErrorPtr& error() const { return error_; }
  void set_error(errors::ErrorPtr e) { error_ = std::move(e); }
  const ResultRecord& result() const { return result_; }
  void set_result(ResultRecord r) { result_ = std::move(r); }

  // Flags.
  bool served() const { return chain_.served(); }
  bool chain_exited() const { return chain_.exited(); }
  bool taken_over() const { return taken_over_; }
  bool header_sent() const { return header_sent_; }
  bool close_after() const { return close_after_; }
  void set_close_after() { close_after_ = true; }

  // Runs the rest of the middleware chain.
  boost::asio::awaitable<void> Next();
  // Runs the rest of the chain at once when that calls nothing (MiddlewareChain::RunWithoutCalls).
  bool RunChainWithoutCalls() { return chain_.RunWithoutCalls(*this); }

  std::chrono::steady_clock::time_point start_time() const { return start_; }

  // The chain the handler lookup matched; "next" runs it from its start.
  void set_matched(MatchedItems m) { chain_.Start(std::move(m)); }
  bool has_matched() const { return chain_.has_items(); }
  // The path parameters of the chain's current item.
  const json::Object& route_params() const { return route_params_; }
  void set_route_params(const json::Object& params) {
    // Most items take no parameters: an empty map over an empty one is no copy.
    if (!params.empty() || !route_params_.empty()) route_params_ = params;
  }

 private:
  const ServerSettings& settings_;
  const Router& router_;
  Context ctx_;
  Header header_;
  std::string body_;
  std::optional<BodyReadError> body_error_;
  std::unique_ptr<ParseState> parse_state_;  // on the heap: released at a take-over
  ConnectionInfo conn_;
  // Its room is the one the last request's path left on this thread (see ~Request).
  std::string path_;
  // Views into the head's target as a rule; into the storage below after a rewrite or a take-over,
  // which lets the head go.
  std::string_view raw_path_;
  std::string_view raw_query_;
  std::string raw_path_storage_;
  std::string raw_query_storage_;

  std::string buffer_;
  int status_ = 0;
  ResponseHeaders headers_;
  errors::ErrorPtr error_;
  ResultRecord result_;

  MiddlewareChain chain_;
  json::Object route_params_;

  bool taken_over_ = false;
  bool header_sent_ = false;
  bool close_after_ = false;

  std::chrono::steady_clock::time_point start_;
};

// A Host header value without a trailing ":port" ("[::1]:80" -> "[::1]", "a:80" -> "a").
std::string_view HostWithoutPort(std::string_view host);

// The current request of a call context, or nullptr.
Request* RequestFrom(const Context& ctx);

}  // namespace vesk::http
