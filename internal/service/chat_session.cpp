#include "internal/service/chat_session.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_detached.h"
#include "internal/service/chat_keepalive.h"

namespace vesk::service::chat_session {

namespace asio = boost::asio;

asio::awaitable<bool> ServeMessage(ChatHub& hub, websocket::Conn& conn) {
  websocket::Message msg = co_await conn.ReadMessage();
  if (msg.err) {
    log::LineLog(IsPingUnanswered(*msg.err) ? kPingUnansweredLine : "Error reading message:", *msg.err);
    co_return false;
  }
  // Waits until the bus accepts the text (by default: the broadcaster takes it); nothing is read
  // meanwhile. False when the hub is going away.
  co_return co_await hub.bus().Publish(std::move(msg.data));
}

asio::awaitable<void> Serve(ChatHub& hub, websocket::UpgradeResult up) {
  websocket::Conn& conn = *up.conn;
  co_await hub.Join(conn);
  std::exception_ptr failure;
  try {
    // An idle connection waits in WaitForMessage, with no frame of the message reading under this one.
    do {
      co_await conn.WaitForMessage();
    } while (co_await ServeMessage(hub, conn));
  } catch (...) {
    failure = std::current_exception();
  }
  co_await hub.Leave(conn);
  conn.Close();
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<bool> OnExecutorOf(websocket::Conn& conn) {
  co_return (co_await asio::this_coro::executor) == conn.get_executor();
}

asio::awaitable<void> ServeThere(ChatHub& hub, websocket::UpgradeResult up) {
  asio::any_io_executor there = up.conn->get_executor();
  co_await asio::co_spawn(there, Serve(hub, std::move(up)), asio::use_awaitable);
}

void ServeDetached(ChatHub& hub, websocket::UpgradeResult up) { DetachedChat::Start(hub, std::move(up)); }

}  // namespace vesk::service::chat_session
