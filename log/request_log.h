// The texts of the two request logs, as pure functions of what the HTTP server records per request.
//
// Access line: 200 "GET http host /path?query HTTP/1.1" 0.002, 127.0.0.1, "referer", "user agent"
// Error line:  the same first fields with the elapsed time in microseconds, then
//              , <code>, "<code message>", "<code detail>" and either "\nStack:\n<record>" or ", <text>".
// Every field taken from the request is escaped (text/escape.h), and errors are written in their log form.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "json/password_name.h"
#include "log/stack_listing.h"

namespace vesk::log {

// What replaces the value of every `password` query parameter in logged request URIs.
inline constexpr std::string_view kPasswordMask = json::kPasswordMask;

struct RequestLogRecord {
  int status = 0;
  std::string method;
  bool tls = false;      // the connection uses TLS
  std::string host;      // the Host header
  std::string uri;       // path and, when present, "?" and the query, as received
  std::string protocol;  // "HTTP/1.1"
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point end{};
  std::string peer_address;  // "ip:port" or "[ipv6]:port"
  // Request headers ("" when absent).
  std::string referer;
  std::string user_agent;
  std::string x_forwarded_proto;
  std::string x_forwarded_for;
  std::string proxy_client_ip;
  std::string wl_proxy_client_ip;
  std::string http_client_ip;
  std::string http_x_forwarded_for;
  std::string x_real_ip;
  // The request error, or null.
  errors::ErrorPtr error;
};

// The same fields borrowed for the time of one entry: the HTTP server logs a request without copying
// its texts. `peer_host` is the peer's address without port and brackets.
struct RequestLogView {
  int status = 0;
  std::string_view method;
  bool tls = false;
  std::string_view host;
  std::string_view uri;
  std::string_view protocol;
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point end{};
  std::string_view peer_host;
  std::string_view referer;
  std::string_view user_agent;
  std::string_view x_forwarded_proto;
  std::string_view x_forwarded_for;
  std::string_view proxy_client_ip;
  std::string_view wl_proxy_client_ip;
  std::string_view http_client_ip;
  std::string_view http_x_forwarded_for;
  std::string_view x_real_ip;
  const errors::Error* error = nullptr;
};

// A view of `r`, valid while `r` is.
RequestLogView ViewOf(const RequestLogRecord& r);

// "https" when the connection uses TLS or X-Forwarded-Proto is "https" in any letter case.
std::string RequestScheme(const RequestLogRecord& r);

// The first non-empty of: X-Forwarded-For up to its first comma (unless the header is "unknown"),
// Proxy-Client-IP, WL-Proxy-Client-IP, HTTP_CLIENT_IP, HTTP_X_FORWARDED_FOR, X-Real-IP, and the host
// part of the peer address without square brackets.
std::string ClientAddress(const RequestLogRecord& r);

// The URI with the value of every query parameter that would fill the password masked: its
// percent-decoded name, or the head of that name before "[", matches `password` loosely (ASCII letters
// and digits only, case ignored), as the binder matches it.
std::string MaskPasswordInUri(std::string_view uri);

// Elapsed time as seconds with three decimals (whole milliseconds) and as microseconds with three
// decimals (whole nanoseconds).
std::string ElapsedSeconds(std::chrono::nanoseconds d);
std::string ElapsedMicroseconds(std::chrono::nanoseconds d);

std::string AccessLogText(const RequestLogRecord& r);
std::string AccessLogText(const RequestLogView& r);
// `error_stack`: the errorStack server setting; `mode` lists the record's frames (the process's
// current stack mode when not given).
std::string ErrorLogText(const RequestLogRecord& r, bool error_stack);
std::string ErrorLogText(const RequestLogView& r, bool error_stack);
std::string ErrorLogText(const RequestLogView& r, bool error_stack, StackMode mode);
// The same text appended to `out` (the error log writes it straight into its entry), and the size it
// usually takes.
void AppendErrorLogText(std::string& out, const RequestLogView& r, bool error_stack, StackMode mode);
std::size_t ErrorLogTextSizeHint(const RequestLogView& r);

}  // namespace vesk::log
