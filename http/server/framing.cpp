#include "http/server/framing.h"

#include <array>
#include <string>

#include <boost/beast/http/error.hpp>

#include "text/ascii.h"

namespace vesk::http {

namespace {

// Boost's error_category has a protected, non-virtual destructor by design (categories are never
// deleted through a base pointer), which -Wnon-virtual-dtor cannot tell from a mistake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FramingCategoryImpl final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "vesk.http.framing"; }
  std::string message(int e) const override {
    switch (static_cast<FramingError>(e)) {
      case FramingError::unknown_transfer_coding: return "unknown transfer coding";
      case FramingError::bad_transfer_encoding: return "bad Transfer-Encoding";
      case FramingError::length_and_transfer_encoding: return "both Transfer-Encoding and Content-Length";
      case FramingError::transfer_encoding_in_http10: return "Transfer-Encoding in an HTTP/1.0 request";
      case FramingError::missing_host: return "missing Host";
      case FramingError::repeated_host: return "more than one Host";
      case FramingError::bad_host: return "invalid Host";
    }
    return "framing error";
  }
};
#pragma GCC diagnostic pop

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Every Transfer-Encoding line, read as one list of codings (lines of one field join with commas).
// Only the single coding "chunked" can be read: anything else is refused with the kind that tells why.
boost::system::error_code CheckTransferCodings(const net::RequestHead& head) {
  if (head.count(net::RequestHead::Common::transfer_encoding) == 0) return {};  // no search
  std::size_t codings = 0;
  bool chunked_seen = false;
  bool unknown_seen = false;
  for (net::RequestHead::Field f : head) {
    if (!text::EqualsIgnoringCase(f.name_string(), "Transfer-Encoding")) continue;
    std::string_view rest = f.value();
    for (;;) {
      std::size_t comma = rest.find(',');
      std::string_view element = text::TrimSpaceTab(rest.substr(0, comma));
      // Empty elements are refused too: lists that only some readers skip are how framing is split.
      std::string_view name = text::TrimSpaceTab(element.substr(0, element.find(';')));
      bool has_params = element.find(';') != std::string_view::npos;
      if (!IsToken(name)) return FramingError::bad_transfer_encoding;
      // chunked once, last and without parameters; a coding after it leaves the length unknown.
      if (chunked_seen) return FramingError::bad_transfer_encoding;
      if (text::EqualsIgnoringCase(name, "chunked")) {
        if (has_params) return FramingError::bad_transfer_encoding;
        chunked_seen = true;
      } else {
        unknown_seen = true;
      }
      ++codings;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (codings == 0) return {};
  if (head.version() < 11) return FramingError::transfer_encoding_in_http10;
  if (head.count(net::RequestHead::Common::content_length) > 0) return FramingError::length_and_transfer_encoding;
  if (unknown_seen) return FramingError::unknown_transfer_coding;
  return {};
}

// unreserved, sub-delims and the percent of an escape; a table, as every byte of every Host is looked up
constexpr std::array<bool, 256> kHostNameChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (char c : std::string_view("-._~!$&'()*+,;=%")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool IsHostNameChar(char c) { return kHostNameChars[static_cast<unsigned char>(c)]; }

bool IsPort(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const boost::system::error_category& FramingCategory() {
  static const FramingCategoryImpl category;
  return category;
}

boost::system::error_code make_error_code(FramingError e) {
  return boost::system::error_code(static_cast<int>(e), FramingCategory());
}

bool ValidHostValue(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    for (char c : host.substr(1, close - 1)) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.' && !IsHostNameChar(c)) return false;
    }
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    // One pass: the name's characters up to the first colon, the port's digits after it.
    std::size_t i = 0;
    for (; i < host.size() && host[i] != ':'; ++i) {
      if (!IsHostNameChar(host[i])) return false;
    }
    if (i < host.size()) port = host.substr(i + 1);
  }
  return IsPort(port);
}

boost::system::error_code CheckFraming(const net::RequestHead& head) {
  if (auto ec = CheckTransferCodings(head)) return ec;
  std::size_t hosts = head.count(net::RequestHead::Common::host);
  if (hosts > 1) return FramingError::repeated_host;
  if (hosts == 0 && head.version() >= 11) return FramingError::missing_host;
  if (hosts == 1 && !ValidHostValue(head.value(net::RequestHead::Common::host))) return FramingError::bad_host;
  return {};
}

int RefusalStatus(const boost::system::error_code& ec) {
  if (ec == boost::beast::http::error::header_limit) return 431;
  if (ec == FramingError::unknown_transfer_coding) return 501;
  return 400;
}

}  // namespace vesk::http
