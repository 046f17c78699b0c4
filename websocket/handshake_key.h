// The client's handshake key and the accept value the server answers it with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::websocket {

// Standard Base64 with padding; nullopt when `text` is not such a value.
std::optional<std::string> DecodeBase64(std::string_view text);

// A usable key is standard padded Base64 of exactly 16 bytes.
bool IsValidClientKey(std::string_view key);

// Base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
std::string AcceptValue(std::string_view key);

}  // namespace vesk::websocket
