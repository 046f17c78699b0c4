// The chat: WebsocketService serves one upgraded connection on its request's task, and the chat hub
// (one per process) broadcasts every message it is handed to every open connection.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "api/v1/common/chat.h"
#include "api/v1/common/login.h"
#include "http/routing/handler_wrapper.h"
#include "http/request.h"
#include "websocket/async_mutex.h"
#include "websocket/conn.h"
#include "websocket/upgrade.h"

namespace vesk::service {

// The set of open connections, the lock that guards it, the queue through which read loops hand over
// their messages, and the broadcaster that drains the queue on a thread of its own.
//
// Lock order: `mu` before a connection's write lock. Nobody holds `mu` while waiting on `broadcast`.
class ChatHub {
 private:
  boost::asio::io_context io_;  // the broadcaster's; declared first, as the queue is bound to it

 public:
  // Creates `clients` empty and `broadcast` with no room, then starts handleBroadcast. Each chat
  // message write gets `message_write_limit` (shorter ones are for tests).
  explicit ChatHub(websocket::Conn::Clock::duration message_write_limit = websocket::kMessageWriteLimit);
  // Stops the broadcaster (hubs made in tests; the process hub lives as long as the process).
  ~ChatHub();
  ChatHub(const ChatHub&) = delete;
  ChatHub& operator=(const ChatHub&) = delete;

  // The process-wide hub, created and started during static initialisation.
  static ChatHub& Process();

  // Open connections (the flag is always true). Guarded by mu.
  std::map<websocket::Conn*, bool> clients;
  // The size of `clients` as last changed, readable without `mu` (for diagnostics).
  std::atomic<std::size_t> client_count{0};
  websocket::AsyncMutex mu;
  // Capacity 0: a put completes only when the broadcaster takes the text.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)> broadcast;

 private:
  // Takes one text at a time and, holding `mu`, writes it to every connection in `clients` (see
  // chat_fanout.h); the next text is taken only when every write has ended.
  boost::asio::awaitable<void> handleBroadcast();

  const websocket::Conn::Clock::duration message_write_limit_;

  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

class WebsocketService {
 public:
  // Upgrades the current request and serves the connection until reading ends. Returns only then, or
  // when the upgrade has failed, always with the chat controller's empty result.
  boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> WebSocket(http::Request& request,
                                                                             api::v1::common::ChatReq& req);

  // The same over the upgrade interface, with a given hub.
  static boost::asio::awaitable<void> Serve(websocket::UpgradeRequest& request, ChatHub& hub);
};

}  // namespace vesk::service
