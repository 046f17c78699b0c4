#include "internal/service/chat_session.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_keepalive.h"

namespace vesk::service::chat_session {

namespace asio = boost::asio;

asio::awaitable<void> Serve(ChatHub& hub, websocket::UpgradeResult up) {
  websocket::Conn& conn = *up.conn;
  co_await hub.Join(conn);
  std::exception_ptr failure;
  try {
    for (;;) {
      // An idle connection waits here, with no frame of the message reading under this one.
      co_await conn.WaitForMessage();
      websocket::Message msg = co_await conn.ReadMessage();
      if (msg.err) {
        log::LineLog(IsPingUnanswered(*msg.err) ? kPingUnansweredLine : "Error reading message:", *msg.err);
        break;
      }
      // Waits until the bus accepts the text (by default: the broadcaster takes it); nothing is read
      // meanwhile.
      if (!co_await hub.bus().Publish(std::move(msg.data))) break;  // the hub is going away
    }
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

void ServeDetached(ChatHub& hub, websocket::UpgradeResult up) {
  asio::any_io_executor there = up.conn->get_executor();
  asio::co_spawn(there, Serve(hub, std::move(up)), [](const std::exception_ptr&) {});
}

}  // namespace vesk::service::chat_session
