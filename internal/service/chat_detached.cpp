#include "internal/service/chat_detached.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "internal/service/chat_session.h"

namespace vesk::service {

namespace asio = boost::asio;

void DetachedChat::Start(ChatHub& hub, websocket::UpgradeResult up) {
  auto* self = new DetachedChat(hub, std::move(up));
  asio::co_spawn(self->up_.conn->get_executor(), Serve(self, /*join=*/true, /*woken=*/false), asio::detached);
}

void DetachedChat::OnReadable(void* context, const boost::system::error_code& ec) {
  auto* self = static_cast<DetachedChat*>(context);
  self->up_.conn->IdleWaitDone(ec);
  asio::co_spawn(self->up_.conn->get_executor(), Serve(self, /*join=*/false, /*woken=*/true), asio::detached);
}

asio::awaitable<void> DetachedChat::Serve(DetachedChat* self, bool join, bool woken) {
  websocket::Conn& conn = *self->up_.conn;
  try {
    if (join) co_await self->hub_.Join(conn);
    for (;;) {
      if (!woken && conn.PrepareIdleWait()) {
        // Waits with no coroutine: this one ends here, and OnReadable starts the next.
        self->up_.owned_stream->notify_readable(&DetachedChat::OnReadable, self);
        co_return;
      }
      woken = false;
      if (!co_await chat_session::ServeMessage(self->hub_, conn)) break;
    }
  } catch (...) {
    // Ends the connection as a failed read would; nobody is left to tell.
  }
  co_await self->hub_.Leave(conn);
  conn.Close();
  delete self;
}

}  // namespace vesk::service
