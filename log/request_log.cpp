#include "log/request_log.h"

#include <fmt/format.h>

#include "json/password_name.h"
#include "log/digits.h"
#include "log/stack_text.h"
#include "log/time_layout.h"
#include "text/ascii.h"
#include "text/escape.h"
#include "text/url.h"

namespace vesk::log {
namespace {

std::string_view scheme_of(const RequestLogView& r) {
  return r.tls || text::EqualsIgnoringCase(r.x_forwarded_proto, "https") ? "https" : "http";
}

std::string_view client_address(const RequestLogView& r);

// Appends `uri` with its password values masked, each piece through `append(out, piece)`.
template <class Append>
void append_masked_uri(std::string& out, std::string_view uri, Append append);

void append_plain(std::string& out, std::string_view piece) { out += piece; }

// `units` / 1000 with three decimals ("2345.678" for 2345678), written at once: the elapsed times.
void append_thousandths(std::string& out, long long units) {
  const auto n = static_cast<unsigned long long>(units < 0 ? 0 : units);
  char text[kMaxDecimalDigits + 4];
  char* const end = text + sizeof text;
  PutFixedDigits(end - 3, static_cast<unsigned>(n % 1000), 3);
  end[-4] = '.';
  const char* p = PutDecimalBefore(end - 4, n / 1000);
  out.append(p, static_cast<std::size_t>(end - p));
}

// Milliseconds for the access log, nanoseconds for the error log: three decimals of seconds or of
// microseconds.
long long elapsed_milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The size of the shared fields, less what escapes and the mask add.
std::size_t shared_fields_size(const RequestLogView& r) {
  return 64 + r.method.size() + r.host.size() + r.uri.size() + r.protocol.size() + r.referer.size() +
         r.user_agent.size() + r.peer_host.size();
}

// The first fields shared by both logs, up to and including the client address, Referer and
// User-Agent, with the elapsed time as `elapsed_thousandths` (see append_thousandths). Every one of
// them but the status, scheme and time is the client's, so each is escaped: no request can forge a line
// or colour the console.
void append_shared_fields(std::string& out, const RequestLogView& r, long long elapsed_thousandths) {
  if (r.status >= 0) AppendDecimal(out, static_cast<unsigned long long>(r.status));
  else out += std::to_string(r.status);
  out += " \"";
  text::AppendEscaped(out, r.method);
  out += ' ';
  out += scheme_of(r);
  out += ' ';
  text::AppendEscaped(out, r.host);
  out += ' ';
  // Escaping goes byte by byte, so the masked pieces are escaped as they go in.
  append_masked_uri(out, r.uri, text::AppendEscaped);
  out += ' ';
  text::AppendEscaped(out, r.protocol);
  out += "\" ";
  append_thousandths(out, elapsed_thousandths);
  out += ", ";
  text::AppendEscaped(out, client_address(r));
  out += ", \"";
  text::AppendEscaped(out, r.referer);
  out += "\", \"";
  text::AppendEscaped(out, r.user_agent);
  out += '"';
}

std::string_view peer_host(std::string_view peer) {
  if (!peer.empty() && peer.front() == '[') {
    std::size_t close = peer.find(']');
    return close == std::string_view::npos ? peer.substr(1) : peer.substr(1, close - 1);
  }
  std::size_t colon = peer.find(':');
  // One colon separates host and port; more than one is a bare IPv6 address without a port.
  if (colon != std::string_view::npos && peer.find(':', colon + 1) == std::string_view::npos) {
    return peer.substr(0, colon);
  }
  return peer;
}

std::string_view client_address(const RequestLogView& r) {
  if (!r.x_forwarded_for.empty() && !text::EqualsIgnoringCase(r.x_forwarded_for, "unknown")) {
    std::string_view first = r.x_forwarded_for.substr(0, r.x_forwarded_for.find(','));
    if (!first.empty()) return first;
  }
  for (std::string_view h :
       {r.proxy_client_ip, r.wl_proxy_client_ip, r.http_client_ip, r.http_x_forwarded_for, r.x_real_ip}) {
    if (!h.empty()) return h;
  }
  return r.peer_host;
}

// The binder fills the password field from any name that matches it loosely, and from a path (a[] or
// a[b]) under such a head; every one of those values is a password and stays out of the log. A name
// with nothing to decode is read as it is.
bool names_password_encoded(std::string_view name) {
  if (!text::HasFormEscape(name)) return json::NamesPassword(name);
  return json::NamesPassword(text::PercentDecodeKeepingBroken(name, /*plus_as_space=*/true));
}

}  // namespace

RequestLogView ViewOf(const RequestLogRecord& r) {
  return RequestLogView{.status = r.status,
                        .method = r.method,
                        .tls = r.tls,
                        .host = r.host,
                        .uri = r.uri,
                        .protocol = r.protocol,
                        .start = r.start,
                        .end = r.end,
                        .peer_host = peer_host(r.peer_address),
                        .referer = r.referer,
                        .user_agent = r.user_agent,
                        .x_forwarded_proto = r.x_forwarded_proto,
                        .x_forwarded_for = r.x_forwarded_for,
                        .proxy_client_ip = r.proxy_client_ip,
                        .wl_proxy_client_ip = r.wl_proxy_client_ip,
                        .http_client_ip = r.http_client_ip,
                        .http_x_forwarded_for = r.http_x_forwarded_for,
                        .x_real_ip = r.x_real_ip,
                        .error = r.error.get()};
}

std::string RequestScheme(const RequestLogRecord& r) { return std::string(scheme_of(ViewOf(r))); }

std::string ClientAddress(const RequestLogRecord& r) { return std::string(client_address(ViewOf(r))); }

std::string MaskPasswordInUri(std::string_view uri) {
  std::string out;
  append_masked_uri(out, uri, append_plain);
  return out;
}

namespace {

template <class Append>
void append_masked_uri(std::string& out, std::string_view uri, Append append) {
  std::size_t q = uri.find('?');
  if (q == std::string_view::npos) {
    append(out, uri);
    return;
  }
  append(out, uri.substr(0, q + 1));
  std::string_view query = uri.substr(q + 1);
  bool first = true;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && names_password_encoded(param.substr(0, eq))) {
      append(out, param.substr(0, eq + 1));
      out += kPasswordMask;
    } else {
      append(out, param);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

std::string ElapsedSeconds(std::chrono::nanoseconds d) {
  std::string out;
  append_thousandths(out, elapsed_milliseconds(d));
  return out;
}

std::string ElapsedMicroseconds(std::chrono::nanoseconds d) {
  std::string out;
  append_thousandths(out, d.count());
  return out;
}

std::string AccessLogText(const RequestLogRecord& r) { return AccessLogText(ViewOf(r)); }

std::string AccessLogText(const RequestLogView& r) {
  std::string out;
  out.reserve(shared_fields_size(r));
  append_shared_fields(out, r, elapsed_milliseconds(r.end - r.start));
  return out;
}

std::string ErrorLogText(const RequestLogRecord& r, bool error_stack) { return ErrorLogText(ViewOf(r), error_stack); }

std::string ErrorLogText(const RequestLogView& r, bool error_stack) {
  return ErrorLogText(r, error_stack, CurrentStackMode());
}

std::string ErrorLogText(const RequestLogView& r, bool error_stack, StackMode mode) {
  std::string out;
  out.reserve(ErrorLogTextSizeHint(r));
  AppendErrorLogText(out, r, error_stack, mode);
  return out;
}

std::size_t ErrorLogTextSizeHint(const RequestLogView& r) {
  // Room for the code fields and a short stack record: most entries then grow no further.
  return shared_fields_size(r) + 160;
}

void AppendErrorLogText(std::string& out, const RequestLogView& r, bool error_stack, StackMode mode) {
  append_shared_fields(out, r, std::chrono::nanoseconds(r.end - r.start).count());
  const errors::Error* e = r.error;
  const errors::ErrorCode code = errors::CodeOf(e);
  out += ", ";
  if (code.number >= 0) AppendDecimal(out, static_cast<unsigned long long>(code.number));
  else out += std::to_string(code.number);
  out += ", \"";
  out += code.message;
  out += "\", \"";
  if (code.detail) {
    for (char c : *code.detail) out += c == '\n' ? ' ' : c;
  }
  out += '"';
  if (error_stack && e) {
    // The record goes straight into the entry; an error without a stack shows its log text there.
    if (e->has_stack()) {
      out += "\nStack:\n";
      AppendErrorStackRecord(out, *e, mode);
      return;
    }
    std::string text = e->log_text();
    if (!text.empty()) {
      out += "\nStack:\n";
      out += text;
      return;
    }
    out += ", ";
    return;
  }
  out += ", ";
  if (e) out += e->log_text();
}

}  // namespace vesk::log
