// The checks of an upgrade request and the two answers the server writes itself: the refusal and the
// 101 Switching Protocols.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "net/request_head.h"

namespace vesk::websocket {

struct Refusal {
  int status = 400;
  std::string reason;  // the upgrade's error text
};

// Checks, in order: the Connection, Upgrade and Sec-Websocket-Version tokens, the same-origin check and
// the key. The first failing one gives the refusal; nullopt when all pass.
std::optional<Refusal> CheckHandshake(const net::RequestHead& header);

// A complete refusal answer: status line, Content-Length, Content-Type, Date, Sec-Websocket-Version
// and X-Content-Type-Options, and the reason phrase with a line feed as body.
std::string RefusalResponse(int status, std::time_t now);

// The 101 answer for a client key: exactly four lines and the empty line.
std::string SwitchingProtocolsResponse(std::string_view key);

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string HttpDate(std::time_t t);

}  // namespace vesk::websocket
