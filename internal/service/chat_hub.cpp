/*
 * Passes each posted text through a queue without room to one broadcaster coroutine, which writes
 * it to the whole set under the lock. Join and Leave change the set under that same lock, so both
 * wait while a fan-out runs. The broadcaster and the keepalive share the hub's own thread.
 */
#include "internal/service/chat_hub.h"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_fanout.h"
#include "log/line_logger.h"
#include "websocket/frame.h"

namespace vesk::service {

namespace asio = boost::asio;
using boost::system::error_code;

ChatHub::ChatHub(const ChatLimits& limits) : broadcast_(io_.get_executor(), 0), work_(io_.get_executor()) {
  asio::co_spawn(io_, handleBroadcast(), [](std::exception_ptr e) {
    if (e) log::StdLog("Chat broadcaster stopped:", "unexpected failure");
  });
  Configure(limits);
  // Started last: the coroutines spawned above only queue until run(), so none sees `limits_` half
  // set.
  thread_ = std::thread([this] { io_.run(); });
}

ChatHub::ChatHub(websocket::Conn::Clock::duration message_write_limit)
    : ChatHub(ChatLimits{.write_timeout = message_write_limit}) {}

void ChatHub::Configure(const ChatLimits& limits) {
  // Read before the overwrite, so that changing one positive interval to another does not start a
  // second keepalive.
  const bool pinging = limits_.ping_interval.count() > 0;
  limits_ = limits;
  admission_.set_limit(limits.max_connections);
  if (pinging || limits.ping_interval.count() <= 0) return;
  asio::co_spawn(io_, keepAlive(), [](std::exception_ptr e) {
    if (e) log::StdLog("Chat keepalive stopped:", "unexpected failure");
  });
}

ChatHub::~ChatHub() {
  work_.reset();
  io_.stop();
  // The coroutines use the members, so the thread must end before those are destroyed.
  if (thread_.joinable()) thread_.join();
}

ChatHub& ChatHub::Process() {
  // Never destroyed: connections and the broadcaster end with the process.
  static ChatHub* hub = new ChatHub();
  return *hub;
}

namespace {
// Starts the process hub during static initialisation, before the command runs.
[[maybe_unused]] ChatHub& process_hub_started = ChatHub::Process();
}  // namespace

asio::awaitable<void> ChatHub::Join(websocket::Conn& conn) {
  conn.set_read_limit(limits_.max_message_size);
  co_await mu_.lock();
  websocket::AsyncLockGuard hold(mu_);
  clients_[&conn] = true;
  count_clients();
}

asio::awaitable<void> ChatHub::Leave(websocket::Conn& conn) {
  co_await mu_.lock();
  websocket::AsyncLockGuard hold(mu_);
  clients_.erase(&conn);
  count_clients();
  // Runs even when the erase found nothing, so each admitted connection must call Leave exactly
  // once.
  admission_.Exit();
}

asio::awaitable<bool> ChatHub::Post(std::string text) {
  error_code ec;
  co_await broadcast_.async_send(error_code{}, std::move(text), asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> ChatHub::handleBroadcast() {
  for (;;) {
    error_code ec;
    std::string text = co_await broadcast_.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // the hub is going away

    co_await mu_.lock();
    websocket::AsyncLockGuard hold(mu_);
    if (clients_.empty()) continue;  // nobody to tell
    // The frame outlives every write: the fan-out waits for all of them.
    const websocket::PreparedFrame frame = websocket::PrepareText(std::move(text));
    // A failed connection's own Leave blocks on `mu_` until this ends, so these pointers stay
    // valid here.
    for (websocket::Conn* conn : co_await WriteToAll(clients_, frame, limits_.write_timeout)) clients_.erase(conn);
    count_clients();
  }
}

}  // namespace vesk::service
