#include "internal/service/websocket_service.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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
  const boost::beast::http::request_header<>& header() const override { return r_.header(); }
  asio::awaitable<error_code> WriteDirect(std::string bytes) override { return r_.WriteDirect(std::move(bytes)); }
  TakeOver Hijack() override {
    http::Request::TakeOver t = r_.Hijack();
    return TakeOver{t.stream, t.buffered_bytes, std::move(t.err)};
  }

 private:
  http::Request& r_;
};

// One write of the broadcaster, run on the connection's executor. A connection whose write fails is
// logged and closed here; the caller drops it from `clients`.
asio::awaitable<bool> WriteOrClose(websocket::Conn& conn, const websocket::PreparedFrame& frame) {
  errors::ErrorPtr err;
  try {
    err = co_await conn.WriteFrame(frame);
  } catch (...) {
    err = errors::Text(errors::CurrentExceptionText());
  }
  if (!err) co_return true;
  log::LineLog("Error writing message:", err->text());
  conn.Close();
  co_return false;
}

// Writes `frame` to every connection at once, each on its own executor, and waits until every write
// has ended; gives back the connections whose write failed (logged and closed by WriteOrClose).
// Waiting for the slowest write instead of for each in turn keeps a fan-out to one round of thread
// hand-offs; each connection still gets one message at a time, as the next fan-out starts only after
// this one has ended.
asio::awaitable<std::vector<websocket::Conn*>> WriteToAll(const std::vector<websocket::Conn*>& conns,
                                                         const websocket::PreparedFrame& frame) {
  struct FanOut {
    FanOut(const asio::any_io_executor& ex, std::size_t n)
        : done(ex, asio::steady_timer::time_point::max()), delivered(n, 0), pending(n) {}
    asio::steady_timer done;     // cancelled on the broadcaster's executor when the last write ends
    std::vector<char> delivered;  // one slot per connection, each written by its own write only
    std::atomic<std::size_t> pending;
  };
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  auto fan = std::make_shared<FanOut>(here, conns.size());
  for (std::size_t i = 0; i < conns.size(); ++i) {
    asio::co_spawn(conns[i]->get_executor(), WriteOrClose(*conns[i], frame),
                   [fan, i, here](std::exception_ptr, bool delivered) {
                     fan->delivered[i] = delivered ? 1 : 0;
                     if (fan->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                       asio::post(here, [fan] { fan->done.cancel(); });
                     }
                   });
  }
  // The cancel is posted to this executor, so it cannot run before this wait has started; when the
  // writes are already over, the wait is skipped and the late cancel finds nothing to do.
  if (fan->pending.load(std::memory_order_acquire) != 0) {
    co_await fan->done.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  std::vector<websocket::Conn*> failed;
  for (std::size_t i = 0; i < conns.size(); ++i) {
    if (!fan->delivered[i]) failed.push_back(conns[i]);
  }
  co_return failed;
}

// The life of one open connection on its own executor: registration, the read loop, the clean-up.
asio::awaitable<void> RunConnection(websocket::Conn& conn, ChatHub& hub) {
  co_await hub.mu.lock();
  hub.clients[&conn] = true;
  hub.client_count = hub.clients.size();
  hub.mu.unlock();

  std::exception_ptr failure;
  try {
    for (;;) {
      websocket::Message msg = co_await conn.ReadMessage();
      if (msg.err) {
        log::LineLog("Error reading message:", msg.err->text());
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
}

}  // namespace

ChatHub::ChatHub() : broadcast(io_.get_executor(), 0), work_(io_.get_executor()) {
  asio::co_spawn(io_, handleBroadcast(), [](std::exception_ptr e) {
    if (e) log::LineLog("Chat broadcaster stopped:", "unexpected failure");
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
    const websocket::PreparedFrame frame = websocket::PrepareText(std::move(text));
    std::vector<websocket::Conn*> targets;
    targets.reserve(clients.size());
    for (const auto& entry : clients) targets.push_back(entry.first);
    for (websocket::Conn* failed : co_await WriteToAll(targets, frame)) clients.erase(failed);
    client_count = clients.size();
  }
}

asio::awaitable<void> WebsocketService::WebSocket(http::Request& request, api::v1::common::ChatReq& req) {
  HttpUpgradeRequest upgrade(request);
  co_await Serve(upgrade, ChatHub::Process());
}

asio::awaitable<void> WebsocketService::Serve(websocket::UpgradeRequest& request, ChatHub& hub) {
  websocket::UpgradeResult up = co_await websocket::Upgrade(request);
  if (up.err) {
    log::LineLog("WebSocket upgrade failed:", up.err->text());
    co_return;
  }
  // The connection's stream belongs to its own executor; everything on it runs there.
  websocket::Conn& conn = *up.conn;
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  if (here == conn.get_executor()) {
    co_await RunConnection(conn, hub);
  } else {
    co_await asio::co_spawn(conn.get_executor(), RunConnection(conn, hub), asio::use_awaitable);
  }
}

}  // namespace vesk::service
