/*
 * Passes the session's awaitable straight back; the borrowed request and hub must outlive it.
 */
#include "internal/service/websocket_service.h"

namespace vesk::service {

boost::asio::awaitable<void> WebsocketService::Serve(websocket::UpgradeRequest& request, ChatHub& hub) {
  return chat_session::Run<void, websocket::UpgradeRequest&>(request, hub);
}

}  // namespace vesk::service
