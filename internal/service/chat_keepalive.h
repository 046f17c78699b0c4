// The chat's keepalive, on only with chat.pingInterval: one sweep per hub, on the broadcaster's
// thread, looks at every connection every tick. A connection silent for the ping interval gets a ping
// through its write lock; one that then sends nothing (a pong or any other frame) within the pong
// timeout has its reading ended with PingUnanswered, and its session cleans up as after a failed read,
// with its own line. The only per-connection state outside the sweep is the connection's "bytes came"
// flag; without pings there is no sweep, no timer and no state at all.
#pragma once

#include <optional>
#include <string_view>

#include "errors/error.h"
#include "internal/service/chat_limits.h"
#include "websocket/conn.h"

namespace vesk::service {

// The line a session writes, with the error's text, when its reading was ended for want of a pong.
inline constexpr std::string_view kPingUnansweredLine = "Ping unanswered:";

// What the sweep keeps of one connection.
struct KeepaliveState {
  websocket::Conn::Clock::time_point heard;                  // when its bytes were last seen
  std::optional<websocket::Conn::Clock::time_point> pinged;  // the unanswered ping, if any
};

enum class KeepaliveStep { Wait, Ping, End };

// One look at a connection at `now`: `received` tells whether bytes came since the last look.
KeepaliveStep NextKeepaliveStep(KeepaliveState& state, bool received, websocket::Conn::Clock::time_point now,
                                const ChatLimits& limits);

// How often the sweep looks: a quarter of the shorter of the two spans, so that a ping goes out at most
// a quarter late, and never more often than every 5 ms.
ChatLimits::Duration KeepaliveTick(const ChatLimits& limits);

// The error that ends the reading of a connection that did not answer within `timeout`:
// "websocket: no pong within 10s".
errors::ErrorPtr PingUnanswered(ChatLimits::Duration timeout);
bool IsPingUnanswered(const errors::Error& err);

}  // namespace vesk::service
