// The life of one chat connection in one coroutine frame: the upgrade, then on the connection's
// executor the registration with the hub, the read loop that hands every message to the hub, and the
// clean-up. A template so that the caller's own result type and its upgrade request (an adapter held
// by value in this frame) need no frame of their own; WebsocketService is its one user.
#pragma once

#include <exception>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "internal/service/chat_hub.h"
#include "internal/service/chat_keepalive.h"
#include "log/line_logger.h"
#include "websocket/conn.h"
#include "websocket/upgrade.h"

namespace vesk::service::chat_session {

// Whether the calling task runs on the connection's executor; a coroutine of its own so that the
// executor it compares takes no room in the session's frame.
boost::asio::awaitable<bool> OnExecutorOf(websocket::Conn& conn);

// The part of a session after the upgrade, as a task of its own on the connection's executor. Apart
// from the session so that the rare hop costs no room in the frame of every session.
boost::asio::awaitable<void> ServeThere(websocket::UpgradeRequest& request, ChatHub& hub, websocket::Conn& conn);

// Gives `Done`'s empty value when the connection has ended or the upgrade failed. `Request` is an
// upgrade request held by value or a reference to one. When the connection's executor is not the
// calling task's, the part after the upgrade runs there as a task of its own: the same function, given
// the upgraded connection, which then skips the upgrade.
template <class Done, class Request>
boost::asio::awaitable<Done> Run(Request request, ChatHub& hub, websocket::Conn* upgraded = nullptr) {
  websocket::UpgradeResult up;
  if (upgraded == nullptr) {
    up = co_await websocket::Upgrade(request, &hub.admission());
    if (up.err) {
      log::LineLog("WebSocket upgrade failed:", *up.err);
      co_return Done();
    }
    // The connection's stream belongs to its own executor; everything on it runs there.
    // Awaited into a named local: with the co_await as the if condition, GCC 12's unoptimised
    // build handed the controller a corrupt result when the session ended.
    const bool here = co_await OnExecutorOf(*up.conn);
    if (!here) {
      co_await ServeThere(request, hub, *up.conn);
      co_return Done();
    }
    upgraded = up.conn.get();
  }
  websocket::Conn& conn = *upgraded;

  co_await hub.Join(conn);
  std::exception_ptr failure;
  try {
    for (;;) {
      websocket::Message msg = co_await conn.ReadMessage();
      if (msg.err) {
        log::LineLog(IsPingUnanswered(*msg.err) ? kPingUnansweredLine : "Error reading message:", *msg.err);
        break;
      }
      // Waits until the broadcaster takes the text; nothing is read meanwhile.
      if (!co_await hub.Post(std::move(msg.data))) break;  // the hub is going away
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await hub.Leave(conn);
  conn.Close();
  if (failure) std::rethrow_exception(failure);
  co_return Done();
}

}  // namespace vesk::service::chat_session
