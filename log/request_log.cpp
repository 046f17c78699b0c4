#include "log/request_log.h"

#include <algorithm>
#include <cstring>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "json/password_name.h"
#include "log/digits.h"
#include "log/stack_text.h"
#include "log/time_layout.h"
#include "text/ascii.h"
#include "text/escape.h"
#include "text/short_copy.h"
#include "text/url.h"

namespace vesk::log {
namespace {

std::string_view scheme_of(const RequestLogView& r) {
  return r.tls || text::EqualsIgnoringCase(r.x_forwarded_proto, "https") ? "https" : "http";
}

std::string_view client_address(const RequestLogView& r);

// Walks `uri` with its password values masked: `client(piece)` for each piece of the client's bytes,
// `literal(text)` for the "&" between parameters and for each mask.
template <class Client, class Literal>
void visit_masked_uri(std::string_view uri, Client client, Literal literal);

// Writes `text` at `p`; gives the end. Nearly every field is short, copied without a library call.
char* put_text(char* p, std::string_view text) { return text::CopyShort(p, text.data(), text.size()); }

// The logged URI, measured: its pieces, each a client text (escaped) or a literal (written as it is).
struct MaskedUri {
  struct Piece {
    std::string_view bytes;
    std::size_t size;  // as written
    bool client;
  };
  boost::container::small_vector<Piece, 8> pieces;
  std::size_t size = 0;
};

// `escaped`: the client's pieces are measured as escaped, else as they are.
MaskedUri measure_masked_uri(std::string_view uri, bool escaped) {
  MaskedUri m;
  visit_masked_uri(
      uri,
      [&](std::string_view piece) {
        const std::size_t size = escaped ? text::EscapedSize(piece) : piece.size();
        m.pieces.push_back({piece, size, true});
        m.size += size;
      },
      [&](std::string_view literal) {
        m.pieces.push_back({literal, literal.size(), false});
        m.size += literal.size();
      });
  return m;
}

char* put_masked_uri(char* p, const MaskedUri& m) {
  for (const MaskedUri::Piece& piece : m.pieces) {
    p = piece.client ? text::PutField(p, piece.bytes, piece.size) : put_text(p, piece.bytes);
  }
  return p;
}

// A number's text on the stack, made before the line it goes into is measured.
struct NumberText {
  char text[kMaxDecimalDigits + 5];
  const char* from = text + sizeof text;
  std::string_view view() const { return {from, static_cast<std::size_t>(text + sizeof text - from)}; }
};

// As std::to_string writes it.
NumberText signed_decimal(long long value) {
  NumberText n;
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  char* p = PutDecimalBefore(n.text + sizeof n.text, magnitude);
  if (value < 0) *--p = '-';
  n.from = p;
  return n;
}

// `units` / 1000 with three decimals ("2345.678" for 2345678): the elapsed times.
NumberText thousandths(long long units) {
  const auto v = static_cast<unsigned long long>(units < 0 ? 0 : units);
  NumberText n;
  char* const end = n.text + sizeof n.text;
  PutFixedDigits(end - 3, static_cast<unsigned>(v % 1000), 3);
  end[-4] = '.';
  n.from = PutDecimalBefore(end - 4, v / 1000);
  return n;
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

// Grows `out` by `size` bytes and gives where they start, for a piece of a line written through a
// pointer: measured first, then laid out in one go instead of an append per field.
char* grow(std::string& out, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + size);
  return out.data() + at;
}

// The first fields shared by both logs, up to and including the client address, Referer and
// User-Agent, with the elapsed time as `elapsed_thousandths` (see thousandths). Every one of them but
// the status, scheme and time is the client's, so each is escaped: no request can forge a line or
// colour the console. With `kEscaped` false the client's fields go in as they are (measured without a
// scan), for append_shared_fields below, which checks the line as a whole.
template <bool kEscaped>
void write_shared_fields(std::string& out, const RequestLogView& r, long long elapsed_thousandths) {
  const auto field = [](std::string_view bytes) {
    return kEscaped ? text::SizedField(bytes) : text::SizedField::AsIs(bytes);
  };
  const NumberText status = signed_decimal(r.status);
  const NumberText elapsed = thousandths(elapsed_thousandths);
  const std::string_view scheme = scheme_of(r);
  const text::SizedField method = field(r.method), host = field(r.host), protocol = field(r.protocol),
                         client = field(client_address(r)), referer = field(r.referer),
                         user_agent = field(r.user_agent);
  const MaskedUri uri = measure_masked_uri(r.uri, kEscaped);
  // status "method scheme host uri protocol" elapsed, client, "referer", "user_agent"
  constexpr std::size_t kPunctuation = 2 + 1 + 1 + 1 + 1 + 2 + 2 + 3 + 4 + 1;
  const std::size_t size = kPunctuation + status.view().size() + method.size + scheme.size() + host.size + uri.size +
                           protocol.size + elapsed.view().size() + client.size + referer.size + user_agent.size;
  char* p = grow(out, size);
  p = put_text(p, status.view());
  p = put_text(p, " \"");
  p = text::PutField(p, method);
  *p++ = ' ';
  p = put_text(p, scheme);
  *p++ = ' ';
  p = text::PutField(p, host);
  *p++ = ' ';
  p = put_masked_uri(p, uri);
  *p++ = ' ';
  p = text::PutField(p, protocol);
  p = put_text(p, "\" ");
  p = put_text(p, elapsed.view());
  p = put_text(p, ", ");
  p = text::PutField(p, client);
  p = put_text(p, ", \"");
  p = text::PutField(p, referer);
  p = put_text(p, "\", \"");
  p = text::PutField(p, user_agent);
  *p = '"';
}

// The same line. Nearly every request holds nothing to escape, and the bytes this line adds between
// the fields never need it: the fields go in as they are and one scan over the whole line tells
// whether they may stay; only a line with something to escape is written again, escaped.
void append_shared_fields(std::string& out, const RequestLogView& r, long long elapsed_thousandths) {
  const std::size_t at = out.size();
  write_shared_fields<false>(out, r, elapsed_thousandths);
  const std::string_view line = std::string_view(out).substr(at);
  if (text::NextToEscape(line, 0) == line.size()) return;
  out.resize(at);
  write_shared_fields<true>(out, r, elapsed_thousandths);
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
  // Decoding only shortens a name, and a loose match keeps a byte per letter of "password": a shorter
  // name never fills it.
  constexpr std::size_t kPasswordLetters = 8;  // "password"
  if (name.size() < kPasswordLetters) return false;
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
  const auto append = [&](std::string_view piece) { out += piece; };
  visit_masked_uri(uri, append, append);
  return out;
}

namespace {

template <class Client, class Literal>
void visit_masked_uri(std::string_view uri, Client client, Literal literal) {
  std::size_t q = uri.find('?');
  if (q == std::string_view::npos) {
    client(uri);
    return;
  }
  client(uri.substr(0, q + 1));
  std::string_view query = uri.substr(q + 1);
  bool first = true;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    if (!first) literal("&");
    first = false;
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && names_password_encoded(param.substr(0, eq))) {
      client(param.substr(0, eq + 1));
      literal(kPasswordMask);
    } else {
      client(param);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

std::string ElapsedSeconds(std::chrono::nanoseconds d) {
  return std::string(thousandths(elapsed_milliseconds(d)).view());
}

std::string ElapsedMicroseconds(std::chrono::nanoseconds d) { return std::string(thousandths(d.count()).view()); }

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
  const NumberText number = signed_decimal(code.number);
  const std::string_view detail = code.detail ? std::string_view(*code.detail) : std::string_view();
  // The record goes straight into the entry; an error without a stack shows its log text there, and
  // with errorStack off the text follows a comma.
  const bool record = error_stack && e && e->has_stack();
  const std::string text = record || !e ? std::string() : e->log_text();
  const std::string_view before_text = record || (error_stack && !text.empty()) ? "\nStack:\n" : ", ";
  // , number, "message", "detail" and what leads to the record or text
  const std::size_t size =
      2 + number.view().size() + 3 + code.message.size() + 4 + detail.size() + 1 + before_text.size() + text.size();
  char* p = grow(out, size);
  p = put_text(p, ", ");
  p = put_text(p, number.view());
  p = put_text(p, ", \"");
  p = put_text(p, code.message);
  p = put_text(p, "\", \"");
  char* const detail_from = p;
  p = put_text(p, detail);
  std::replace(detail_from, p, '\n', ' ');
  *p++ = '"';
  p = put_text(p, before_text);
  put_text(p, text);
  if (record) AppendErrorStackRecord(out, *e, mode);
}

}  // namespace vesk::log
