#include "internal/service/websocket_service.h"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_fanout.h"
#include "log/line_logger.h"
#include "websocket/frame.h"

namespace vesk::service {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// The HTTP layer's request seen through what the upgrade needs of it.
class HttpUpgradeRequest final : public websocket::UpgradeRequest {
 public:
  explicit HttpUpgradeRequest(http::Request& r) : r_(r) {}
  const net::RequestHead& header() const override { return r_.header(); }
  asio::awaitable<error_code> WriteDirect(std::string bytes) override { return r_.WriteDirect(std::move(bytes)); }
  TakeOver Hijack() override {
    http::Request::TakeOver t = r_.Hijack();
    return TakeOver{t.stream, t.buffered_bytes, std::move(t.err)};
  }

 private:
  http::Request& r_;
};

// The life of one chat connection in one frame: the upgrade, then on the connection's executor the
// registration, the read loop and the clean-up; it gives `Done`'s empty value (the chat controller's
// result, so that the controller can hand this awaitable back as its own). `Request` is the upgrade
// request held by value (the HTTP one, made by the caller) or a reference to one. When the
// connection's executor is not the request's, the part after the upgrade runs as a task of its own
// there: the same function, given the upgraded connection, which then skips the upgrade.
template <class Done, class Request>
asio::awaitable<Done> Session(Request request, ChatHub& hub, websocket::Conn* upgraded = nullptr);

// Whether the calling task runs on the connection's executor; a coroutine of its own so that the
// executor it compares takes no room in the session's frame.
asio::awaitable<bool> OnExecutorOf(websocket::Conn& conn) {
  co_return (co_await asio::this_coro::executor) == conn.get_executor();
}

// The part of a session after the upgrade, as a task of its own on the connection's executor. Apart
// from Session so that the rare hop costs no room in the frame of every session.
asio::awaitable<void> SessionThere(websocket::UpgradeRequest& request, ChatHub& hub, websocket::Conn& conn) {
  co_await asio::co_spawn(conn.get_executor(), Session<void, websocket::UpgradeRequest&>(request, hub, &conn),
                          asio::use_awaitable);
}

template <class Done, class Request>
asio::awaitable<Done> Session(Request request, ChatHub& hub, websocket::Conn* upgraded) {
  websocket::UpgradeResult up;
  if (upgraded == nullptr) {
    up = co_await websocket::Upgrade(request);
    if (up.err) {
      log::LineLog("WebSocket upgrade failed:", *up.err);
      co_return Done();
    }
    // The connection's stream belongs to its own executor; everything on it runs there.
    // Awaited into a named local: with the co_await as the if condition, GCC 12's unoptimised
    // build handed the controller a corrupt result when the session ended.
    const bool here = co_await OnExecutorOf(*up.conn);
    if (!here) {
      co_await SessionThere(request, hub, *up.conn);
      co_return Done();
    }
    upgraded = up.conn.get();
  }
  websocket::Conn& conn = *upgraded;

  co_await hub.mu.lock();
  hub.clients[&conn] = true;
  hub.client_count = hub.clients.size();
  hub.mu.unlock();

  std::exception_ptr failure;
  try {
    for (;;) {
      websocket::Message msg = co_await conn.ReadMessage();
      if (msg.err) {
        log::LineLog("Error reading message:", *msg.err);
        break;
      }
      // Waits until the broadcaster takes the text; nothing is read meanwhile.
      error_code ec;
      co_await hub.broadcast.async_send(error_code{}, std::move(msg.data), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;  // the hub is going away
    }
  } catch (...) {
    failure = std::current_exception();
  }

  co_await hub.mu.lock();
  hub.clients.erase(&conn);
  hub.client_count = hub.clients.size();
  hub.mu.unlock();
  conn.Close();
  if (failure) std::rethrow_exception(failure);
  co_return Done();
}

}  // namespace

ChatHub::ChatHub(websocket::Conn::Clock::duration message_write_limit)
    : broadcast(io_.get_executor(), 0), message_write_limit_(message_write_limit), work_(io_.get_executor()) {
  asio::co_spawn(io_, handleBroadcast(), [](std::exception_ptr e) {
    if (e) log::StdLog("Chat broadcaster stopped:", "unexpected failure");
  });
  thread_ = std::thread([this] { io_.run(); });
}

ChatHub::~ChatHub() {
  work_.reset();
  io_.stop();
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

asio::awaitable<void> ChatHub::handleBroadcast() {
  for (;;) {
    error_code ec;
    std::string text = co_await broadcast.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // the hub is going away

    co_await mu.lock();
    websocket::AsyncLockGuard hold(mu);
    if (clients.empty()) continue;  // nobody to tell
    // The frame outlives every write: the fan-out waits for all of them.
    const websocket::PreparedFrame frame = websocket::PrepareText(std::move(text));
    for (websocket::Conn* conn : co_await WriteToAll(clients, frame, message_write_limit_)) clients.erase(conn);
    client_count = clients.size();
  }
}

asio::awaitable<http::Result<api::v1::common::LoginRes>> WebsocketService::WebSocket(http::Request& request,
                                                                                   api::v1::common::ChatReq& req) {
  // The session's own frame holds the upgrade request: this one only forwards.
  return Session<http::Result<api::v1::common::LoginRes>>(HttpUpgradeRequest(request), ChatHub::Process());
}

asio::awaitable<void> WebsocketService::Serve(websocket::UpgradeRequest& request, ChatHub& hub) {
  return Session<void, websocket::UpgradeRequest&>(request, hub);
}

}  // namespace vesk::service
