// Error texts of the WebSocket layer that callers and tests compare against.
#pragma once

#include <string_view>

namespace vesk::websocket::texts {

// The texts from here to kBadKey become the reason of a Refusal: the caller gets them as the
// upgrade's error, while the client sees just the status and its reason phrase.
inline constexpr std::string_view kNotUpgradeToken =
    "websocket: the client is not using the websocket protocol: 'upgrade' token not found in 'Connection' header";
inline constexpr std::string_view kNotWebsocketToken =
    "websocket: the client is not using the websocket protocol: 'websocket' token not found in 'Upgrade' header";
inline constexpr std::string_view kUnsupportedVersion =
    "websocket: unsupported version: 13 not found in 'Sec-Websocket-Version' header";
inline constexpr std::string_view kOriginNotAllowed = "websocket: request origin not allowed by the same-origin check";
inline constexpr std::string_view kBadKey =
    "websocket: not a websocket handshake: 'Sec-WebSocket-Key' header must be Base64 encoded value of 16-byte in "
    "length";
inline constexpr std::string_view kTooManyConnections = "websocket: too many connections";
// Reported after the take-over, when the stream is closed without any HTTP answer.
inline constexpr std::string_view kDataBeforeHandshake = "websocket: client sent data before handshake is complete";

inline constexpr std::string_view kCloseSent = "websocket: close sent";
// Covers both a wait for the write lock that ran out of time and a write cancelled at its
// deadline.
inline constexpr std::string_view kWriteTimeout = "websocket: write timeout";
inline constexpr std::string_view kReadLimitExceeded = "websocket: read limit exceeded";
// Lacks the "websocket: " prefix of the texts above, so matching on that prefix misses it.
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";

}  // namespace vesk::websocket::texts
