// The life of one chat connection: the upgrade, then on the connection's executor the registration
// with the hub, the read loop that hands every message to the hub, and the clean-up. The upgrade runs
// on the request's task (a template, so that the caller's own result type and its upgrade request, an
// adapter held by value in this frame, need no frame of their own; WebsocketService is its one user).
//
// What follows the upgrade runs on the request's task, which then lasts as long as the connection,
// unless the HTTP server handed the connection over with its ownership (its request's chain does
// nothing after a take-over): then it is a task of its own that owns the connection, and the
// request's task ends at once, with everything the HTTP side held for it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/service/chat_hub.h"
#include "log/line_logger.h"
#include "websocket/upgrade.h"

namespace vesk::service::chat_session {

// Reads the connection's next message and hands it to the hub's bus; false when the session is over
// (reading ended, logged here, or the hub is going away). Runs on the connection's executor.
boost::asio::awaitable<bool> ServeMessage(ChatHub& hub, websocket::Conn& conn);

// Serves an upgraded connection until reading ends: registration, the read loop, the clean-up. Owns
// the connection (and the stream under it, if the upgrade owned it). Runs on the connection's
// executor; a failure is rethrown after the clean-up.
boost::asio::awaitable<void> Serve(ChatHub& hub, websocket::UpgradeResult up);

// Whether the calling task runs on the connection's executor; a coroutine of its own so that the
// executor it compares takes no room in the caller's frame.
boost::asio::awaitable<bool> OnExecutorOf(websocket::Conn& conn);

// Serve as a task of its own on the connection's executor, awaited. Apart from Run so that the rare
// hop costs no room in the frame of every session.
boost::asio::awaitable<void> ServeThere(ChatHub& hub, websocket::UpgradeResult up);

// Serves the upgraded connection, which owns its stream, on its own (chat_detached.h); returns at
// once.
void ServeDetached(ChatHub& hub, websocket::UpgradeResult up);

// Gives `Done`'s empty value when the connection has ended, the upgrade failed, or the connection
// went on to a task of its own. `Request` is an upgrade request held by value or a reference to one.
template <class Done, class Request>
boost::asio::awaitable<Done> Run(Request request, ChatHub& hub) {
  websocket::UpgradeResult up = co_await websocket::Upgrade(request, &hub.admission());
  if (up.err) {
    log::LineLog("WebSocket upgrade failed:", *up.err);
    co_return Done();
  }
  if (up.owned_stream) {
    ServeDetached(hub, std::move(up));
    co_return Done();
  }
  // Awaited into a named local: with the co_await as the if condition, GCC 12's unoptimised build
  // handed the controller a corrupt result when the session ended.
  const bool here = co_await OnExecutorOf(*up.conn);
  if (here) {
    co_await Serve(hub, std::move(up));
  } else {
    co_await ServeThere(hub, std::move(up));
  }
  co_return Done();
}

}  // namespace vesk::service::chat_session
