// Serialises the answer of a request: status line, headers, body; one buffer, one write.
#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace vesk::http {

struct ResponseOptions {
  bool head = false;           // HEAD: headers only
  bool close = false;          // "Connection: close"
  bool keep_alive_10 = false;  // an HTTP/1.0 client asked to keep the connection
};

std::string SerializeResponse(int status, const ResponseHeaders& headers, const std::string& body,
                              const ResponseOptions& opts);
// The same, written over `out`, whose room is kept: a connection serialises all its answers into one.
void SerializeResponseInto(std::string& out, int status, const ResponseHeaders& headers, std::string_view body,
                           const ResponseOptions& opts);

// The Content-Type the server derives from a body when none is set.
std::string DetectContentType(std::string_view body);

// "Sun, 20 Dec 2026 23:54:18 GMT" for the current second (cached per second).
std::string HttpDate();

}  // namespace vesk::http
