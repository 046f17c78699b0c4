#include "log/request_log.h"

#include <fmt/format.h>

#include "json/password_name.h"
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

// The first fields shared by both logs, up to and including the client address, Referer and
// User-Agent, with the elapsed time already formatted; `room_after` is reserved for what follows. Every one of them but the status, scheme and
// time is the client's, so each is escaped: no request can forge a line or colour the console.
std::string shared_fields(const RequestLogView& r, std::string_view elapsed, std::size_t room_after = 0) {
  std::string out;
  out.reserve(64 + room_after + r.method.size() + r.host.size() + r.uri.size() + r.protocol.size() + r.referer.size() +
              r.user_agent.size() + r.peer_host.size());
  out += std::to_string(r.status);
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
  out += elapsed;
  out += ", ";
  text::AppendEscaped(out, client_address(r));
  out += ", \"";
  text::AppendEscaped(out, r.referer);
  out += "\", \"";
  text::AppendEscaped(out, r.user_agent);
  out += '"';
  return out;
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
  if (name.find_first_of("+%") == std::string_view::npos) return json::NamesPassword(name);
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
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms < 0) ms = 0;
  std::string out;
  AppendZeroPadded(out, ms / 1000, 1);
  out += '.';
  AppendZeroPadded(out, ms % 1000, 3);
  return out;
}

std::string ElapsedMicroseconds(std::chrono::nanoseconds d) {
  auto ns = d.count();
  if (ns < 0) ns = 0;
  std::string out;
  AppendZeroPadded(out, ns / 1000, 1);
  out += '.';
  AppendZeroPadded(out, ns % 1000, 3);
  return out;
}

std::string AccessLogText(const RequestLogRecord& r) { return AccessLogText(ViewOf(r)); }

std::string AccessLogText(const RequestLogView& r) { return shared_fields(r, ElapsedSeconds(r.end - r.start)); }

std::string ErrorLogText(const RequestLogRecord& r, bool error_stack) { return ErrorLogText(ViewOf(r), error_stack); }

std::string ErrorLogText(const RequestLogView& r, bool error_stack) {
  // Room for the code fields and a short stack record: most entries then grow no further.
  std::string out = shared_fields(r, ElapsedMicroseconds(r.end - r.start), 160);
  const errors::Error* e = r.error;
  const errors::ErrorCode code = errors::CodeOf(e);
  out += ", ";
  out += std::to_string(code.number);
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
      AppendErrorStackRecord(out, *e, CurrentStackMode());
      return out;
    }
    std::string text = e->log_text();
    if (!text.empty()) {
      out += "\nStack:\n";
      out += text;
      return out;
    }
    out += ", ";
    return out;
  }
  out += ", ";
  if (e) out += e->log_text();
  return out;
}

}  // namespace vesk::log
