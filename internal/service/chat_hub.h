// The chat hub, one per process: the set of open chat connections, the lock that guards it, the queue
// through which read loops hand over their messages, and the broadcaster that drains the queue on a
// thread of its own and writes each message to every connection in the set.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "platform/thread_annotations.h"
#include "websocket/async_mutex.h"
#include "websocket/conn.h"

namespace vesk::service {

// Lock order: `mu` before a connection's write lock. Nobody holds `mu` while waiting on `broadcast`.
class ChatHub {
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

  // Registration: adds `conn` to `clients`. It waits while a fan-out runs, so the connection receives
  // only the messages whose fan-out starts later.
  boost::asio::awaitable<void> Join(websocket::Conn& conn) EXCLUDES(mu);
  // Clean-up: drops `conn` from `clients`; harmless when the broadcaster has dropped it already. The
  // caller closes the connection afterwards.
  boost::asio::awaitable<void> Leave(websocket::Conn& conn) EXCLUDES(mu);
  // Hand-off: puts `text` into `broadcast` and waits until the broadcaster takes it. False when the hub
  // is going away and nobody will take it.
  boost::asio::awaitable<bool> Post(std::string text) EXCLUDES(mu);

  // The size of `clients` as last changed, readable without `mu` (for diagnostics).
  std::size_t ClientCount() const { return client_count_.load(); }

 private:
  // Tests hold `mu` to keep a fan-out back and look at `clients`.
  friend struct ChatHubTestAccess;

  // Takes one text at a time and, holding `mu`, writes it to every connection in `clients` (see
  // chat_fanout.h); the next text is taken only when every write has ended.
  boost::asio::awaitable<void> handleBroadcast() EXCLUDES(mu);
  void count_clients() REQUIRES(mu) { client_count_.store(clients.size()); }

  boost::asio::io_context io_;  // the broadcaster's; declared first, as the queue is bound to it

  websocket::AsyncMutex mu;
  // Open connections (the flag is always true).
  std::map<websocket::Conn*, bool> clients GUARDED_BY(mu);
  std::atomic<std::size_t> client_count_{0};
  // Capacity 0: a put completes only when the broadcaster takes the text.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)> broadcast;

  const websocket::Conn::Clock::duration message_write_limit_;

  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace vesk::service
