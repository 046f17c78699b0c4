// The same-origin check of the handshake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/request_head.h"

namespace vesk::websocket {

// The host part (port included) of an origin URL, or nullopt when it does not parse as a URL.
// A value without an authority, such as "null", parses with an empty host.
std::optional<std::string> OriginHost(std::string_view origin);

// Passes without an Origin header; otherwise the first Origin value must parse and its host part must
// equal the request's Host, ASCII case-insensitive.
bool SameOrigin(const net::RequestHead& header);

}  // namespace vesk::websocket
