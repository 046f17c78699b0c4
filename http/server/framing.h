// The framing rules a request's header must meet before its body is read: how its length is told
// (Transfer-Encoding and Content-Length) and its Host field. A header that breaks them is refused
// and the connection closes, since a front proxy may have split the bytes into requests otherwise.
#pragma once

#include <system_error>

#include <boost/system/error_code.hpp>

#include "net/request_head.h"

namespace vesk::http {

enum class FramingError {
  unknown_transfer_coding = 1,   // a coding other than chunked: 501
  bad_transfer_encoding,         // chunked not the one final coding, an empty or malformed list: 400
  length_and_transfer_encoding,  // both Transfer-Encoding and Content-Length: 400
  transfer_encoding_in_http10,   // HTTP/1.0 has no transfer codings: 400
  missing_host,                  // an HTTP/1.1 request without Host: 400
  repeated_host,                 // more than one Host line: 400
  bad_host,                      // a Host value with bytes no host or port holds: 400
};

const boost::system::error_category& FramingCategory();
boost::system::error_code make_error_code(FramingError e);

// The framing error of a complete request header, or none.
boost::system::error_code CheckFraming(const net::RequestHead& head);

// Whether `value` may be a Host field value: a host name, an IPv4 address or a bracketed IP literal,
// with an optional port; empty is allowed.
bool ValidHostValue(std::string_view value);

// The status of the refusal of a request whose header could not be read with `ec`.
int RefusalStatus(const boost::system::error_code& ec);

}  // namespace vesk::http

template <>
struct boost::system::is_error_code_enum<vesk::http::FramingError> : std::true_type {};
