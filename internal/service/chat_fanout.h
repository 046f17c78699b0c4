// The writes of one chat message to every open connection, for the broadcaster.
#pragma once

#include <map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "websocket/conn.h"
#include "websocket/frame.h"

namespace vesk::service {

// Writes `frame` to every connection of `clients` and waits until every write has ended, each within
// `limit`. Gives the connections whose write failed; each is already logged ("Error writing
// message:") and closed, and the caller drops them from the set.
//
// The caller holds the hub's lock for the whole call, so that no connection of `clients` is closed by
// anyone else meanwhile: the writes begun on other threads rely on it.
boost::asio::awaitable<std::vector<websocket::Conn*>> WriteToAll(
    const std::map<websocket::Conn*, bool>& clients, const websocket::PreparedFrame& frame,
    websocket::Conn::Clock::duration limit = websocket::kMessageWriteLimit);

}  // namespace vesk::service
