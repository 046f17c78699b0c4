// Token lists in request headers ("Connection: keep-alive, Upgrade").
#pragma once

#include <string_view>

#include "net/request_head.h"

namespace vesk::websocket {

// Whether one header line, read as a comma-separated token list with optional spaces or tabs around
// each token, holds `token` (ASCII case-insensitive). Reading stops at the first element that is not
// a plain token followed by a comma or by the end of the line.
bool LineContainsToken(std::string_view line, std::string_view token);

// Whether any line of the named header contains `token`.
bool HeaderContainsToken(const net::RequestHead& header, std::string_view name, std::string_view token);

// ASCII case-insensitive equality.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace vesk::websocket
