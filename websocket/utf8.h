// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <string_view>

namespace vesk::websocket {

bool IsValidUtf8(std::string_view s);

}  // namespace vesk::websocket
