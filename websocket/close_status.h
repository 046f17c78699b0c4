// Close status codes: which a peer may send, their descriptions, and the text of a received close.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace vesk::websocket {

inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseProtocolError = 1002;
inline constexpr int kCloseNoStatus = 1005;
inline constexpr int kCloseAbnormal = 1006;
inline constexpr int kCloseMessageTooBig = 1009;

// Codes a peer may put in a close frame: 1000-1003, 1007-1013 and 3000-4999.
bool IsAcceptedCloseCode(int code);

// " (normal)" and the like, or empty for codes without a description.
std::string_view CloseCodeDescription(int code);

// The payload of a close frame: the code in network byte order and the reason, cut to 125 bytes.
std::string ClosePayload(int code, std::string_view reason);

// "websocket: close <code><description>", then ": <reason>" when the reason is not empty.
std::string CloseErrorText(int code, std::string_view reason);

// The read error of a received close: CloseErrorText, with the reason, which the peer wrote, escaped in
// the error's log text.
errors::ErrorPtr CloseError(int code, std::string_view reason);

}  // namespace vesk::websocket
