// The chat hub, one per process: the set of open chat connections, the lock that guards it, the queue
// through which the read loops hand over their messages, and the broadcaster that takes them one at a
// time on a thread of its own and writes each to every connection in the set, the sender's included.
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

#include "internal/service/chat_limits.h"
#include "platform/thread_annotations.h"
#include "websocket/async_mutex.h"
#include "websocket/conn.h"

namespace vesk::service {

// Safe for concurrent access. Lock order: `mu_` before a connection's write lock; nobody holds `mu_`
// while waiting on the queue.
class ChatHub {
 public:
  // Creates the set empty and the queue with no room, then starts the broadcaster (and the keepalive,
  // when `limits` asks for pings).
  explicit ChatHub(const ChatLimits& limits = {});
  // The same with the defaults but for the time limit of each chat message write.
  explicit ChatHub(websocket::Conn::Clock::duration message_write_limit);
  // Stops the broadcaster (hubs made in tests; the process hub lives as long as the process).
  ~ChatHub();
  ChatHub(const ChatHub&) = delete;
  ChatHub& operator=(const ChatHub&) = delete;

  // The process-wide hub, created and started during static initialisation.
  static ChatHub& Process();

  // Takes the operator's limits. Only before the first connection comes (the process hub is made
  // before the configuration is read); starts the keepalive when `limits` asks for pings.
  void Configure(const ChatLimits& limits);
  const ChatLimits& limits() const { return limits_; }
  // The bound on open connections for the upgrade; Leave gives a connection's place back.
  websocket::Admission& admission() { return admission_; }

  // Registration: adds `conn` to the set. It waits while a fan-out runs, so the connection receives
  // only the messages whose fan-out starts later.
  boost::asio::awaitable<void> Join(websocket::Conn& conn) EXCLUDES(mu_);
  // Clean-up: drops `conn` from the set; harmless when the broadcaster has dropped it already. The
  // caller closes the connection afterwards.
  boost::asio::awaitable<void> Leave(websocket::Conn& conn) EXCLUDES(mu_);
  // Hand-off: puts `text` into the queue and waits until the broadcaster takes it. False when the hub
  // is going away and nobody will take it.
  boost::asio::awaitable<bool> Post(std::string text) EXCLUDES(mu_);

  // The size of the set as last changed, read without the lock (for diagnostics).
  std::size_t ClientCount() const { return client_count_.load(); }

 private:
  // Tests hold `mu_` to keep a fan-out back and look at the set (tests/support/chat_hub_access.h).
  friend struct ChatHubTestAccess;

  // Takes one text at a time and, holding `mu_`, writes it to every connection in the set (see
  // chat_fanout.h); the next text is taken only when every write has ended.
  boost::asio::awaitable<void> handleBroadcast() EXCLUDES(mu_);
  void count_clients() REQUIRES(mu_) { client_count_.store(clients_.size()); }
  // Every so often, holding `mu_`, pings the connections that have been silent for the ping interval
  // and ends those that have not answered a ping in time (chat_keepalive.cpp). Runs only with pings.
  boost::asio::awaitable<void> keepAlive() EXCLUDES(mu_);

  boost::asio::io_context io_;  // the broadcaster's; declared first, as the queue is bound to it

  websocket::AsyncMutex mu_;
  // Open connections (the flag is always true).
  std::map<websocket::Conn*, bool> clients_ GUARDED_BY(mu_);
  std::atomic<std::size_t> client_count_{0};
  // Capacity 0: a put completes only when the broadcaster takes the text.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)> broadcast_;

  ChatLimits limits_;
  ChatAdmission admission_;

  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace vesk::service
