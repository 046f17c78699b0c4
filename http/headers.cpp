/*
 * Builds the header list of an answer and gives the phrase for its status code. Names are brought
 * to one canonical spelling as they are stored, while values are kept byte for byte. Because each
 * stored name is canonical, a caller that also holds a canonical name can match by plain byte
 * equality, and other callers compare without regard to case. Lookups and removals scan the list
 * in order, which suits the handful of headers an answer carries.
 */
#include "http/headers.h"

#include <algorithm>

#include "text/short_copy.h"

namespace vesk::http {
namespace {
// ASCII only and independent of the locale: bytes outside A-Z, including those above 127, pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Writes the canonical form of `name` to `out`, which has room for it.
void write_canonical(std::string_view name, char* out) {
  // True at the first byte and after each dash, so "x-REQUEST-id" becomes "X-Request-Id". One byte
  // is written per byte read, with no terminator, so `out` needs exactly name.size() bytes.
  bool start = true;
  for (char c : name) {
    c = start ? upper(c) : lower(c);
    *out++ = c;
    start = c == '-';
  }
}
}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name.size(), '\0');
  write_canonical(name, out.data());
  return out;
}

bool HeaderNameEqual(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// 46 bytes still fit in place; 47 go to the heap, where inline_size_ stays 0 and view() reads
// long_ instead.
HeaderText::HeaderText(std::string_view s) {
  if (s.size() > kInline) {
    long_ = std::make_shared<const std::string>(s);
    return;
  }
  text::CopyShort(inline_.data(), s.data(), s.size());
  // The cast cannot truncate, since the size is at most kInline here. Bytes of inline_ past this
  // size are left unset, so reads must stop at it.
  inline_size_ = static_cast<std::uint8_t>(s.size());
}

// Canonical form keeps the length, so the size of the raw name decides where the text goes, and a
// short name is rewritten straight into inline_ without a temporary string.
HeaderText::HeaderText(Canonicalize, std::string_view name) {
  if (name.size() > kInline) {
    long_ = std::make_shared<const std::string>(CanonicalHeaderName(name));
    return;
  }
  write_canonical(name, inline_.data());
  inline_size_ = static_cast<std::uint8_t>(name.size());
}

// `value` must not be a view obtained from Get for this same header, as Del destroys that text
// before Add copies it. The new item goes to the end of the list.
void ResponseHeaders::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void ResponseHeaders::SetKnown(KnownHeaderName name, std::string_view value) {
  DelCanonical(name.text());
  items_.emplace_back(name.text(), value);
}

// Earlier values stay, so a header such as Set-Cookie can appear several times.
void ResponseHeaders::Add(std::string_view name, std::string_view value) {
  items_.emplace_back(HeaderText::Canonicalize{}, name, value);
}

void ResponseHeaders::DelCanonical(std::string_view name) {
  // remove_if keeps the remaining headers in their order; with no match, the erase below gets an
  // empty range and does nothing.
  auto gone = std::remove_if(items_.begin(), items_.end(), [&](const Item& item) { return item.name.view() == name; });
  items_.erase(gone, items_.end());
}

void ResponseHeaders::Del(std::string_view name) {
  auto gone = std::remove_if(items_.begin(), items_.end(),
                             [&](const Item& item) { return HeaderNameEqual(item.name.view(), name); });
  items_.erase(gone, items_.end());
}

// The view points into the stored item, so it must not be used after the list changes. A header
// set to an empty value gives an empty view, not nullopt.
std::optional<std::string_view> ResponseHeaders::Get(std::string_view name) const {
  for (const Item& item : items_) {
    if (HeaderNameEqual(item.name.view(), name)) return item.value.view();
  }
  return std::nullopt;
}

// The views refer to string literals and stay valid for the whole run. An unlisted code, such as
// 306 or 299, gives an empty phrase.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace vesk::http
