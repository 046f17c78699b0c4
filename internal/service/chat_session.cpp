#include "internal/service/chat_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vesk::service::chat_session {

namespace asio = boost::asio;

asio::awaitable<bool> OnExecutorOf(websocket::Conn& conn) {
  co_return (co_await asio::this_coro::executor) == conn.get_executor();
}

asio::awaitable<void> ServeThere(websocket::UpgradeRequest& request, ChatHub& hub, websocket::Conn& conn) {
  co_await asio::co_spawn(conn.get_executor(), Run<void, websocket::UpgradeRequest&>(request, hub, &conn),
                          asio::use_awaitable);
}

}  // namespace vesk::service::chat_session
