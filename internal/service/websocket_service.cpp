#include "internal/service/websocket_service.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/redirect_error.hpp>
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

// The part of a broadcaster's write that runs on the connection's executor: the rest of a write the
// socket did not take at once (or all of it), or only the reaction to a failed one. A connection whose
// write fails is logged and closed here; the caller drops it from `clients`.
asio::awaitable<bool> FinishOrClose(websocket::Conn& conn, const websocket::PreparedFrame& frame,
                                    websocket::Conn::FrameAttempt attempt) {
  errors::ErrorPtr err;
  try {
    err = co_await conn.FinishFrame(frame, std::move(attempt));
  } catch (...) {
    err = errors::Text(errors::CurrentExceptionText());
  }
  if (!err) co_return true;
  log::LineLog("Error writing message:", err->text());
  conn.Close();
  co_return false;
}

// Writes one message to every connection and waits until all the writes have ended. Gives the
// connections whose write failed; each is already logged and closed.
//
// Each write is first tried on this thread: with the write lock free on a plain TCP connection the
// frame usually goes out in one non-blocking send, with no timer and no hop. Only the others (a full
// socket, a control frame under way, TLS, a failure to log and close) move to their own executors,
// all at once, so that a slow connection does not hold back those after it; their deadline is the
// fan-out's. Safe because the caller holds `mu`: a connection in `clients` is closed only by its
// clean-up, after it has left the set, or by this fan-out on its executor.
asio::awaitable<std::vector<websocket::Conn*>> WriteToAll(const std::map<websocket::Conn*, bool>& clients,
                                                          const websocket::PreparedFrame& frame) {
  using Attempt = websocket::Conn::FrameAttempt;
  const auto deadline = websocket::Conn::Clock::now() + websocket::kMessageWriteLimit;
  std::vector<std::pair<websocket::Conn*, Attempt>> later;
  for (const auto& [conn, present] : clients) {
    Attempt attempt = conn->TryWriteFrame(frame, deadline);
    if (attempt.state != Attempt::State::Written) later.emplace_back(conn, std::move(attempt));
  }
  std::vector<websocket::Conn*> failed;
  if (later.empty()) co_return failed;

  struct Pending {
    Pending(const asio::any_io_executor& ex, std::size_t n) : wake(ex), remaining(n), failed(n, 0) {}
    asio::steady_timer wake;  // the broadcaster's; cancelled when the last write has ended
    std::atomic<std::size_t> remaining;
    std::vector<char> failed;  // one slot per write (not vector<bool>: slots must not share bytes)
    bool done = false;         // touched on the broadcaster's executor only
  };
  auto pending = std::make_shared<Pending>(co_await asio::this_coro::executor, later.size());
  for (std::size_t i = 0; i < later.size(); ++i) {
    websocket::Conn& conn = *later[i].first;
    asio::co_spawn(conn.get_executor(), FinishOrClose(conn, frame, std::move(later[i].second)),
                   [pending, i](std::exception_ptr e, bool delivered) {
                     pending->failed[i] = e || !delivered;
                     if (pending->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                       asio::post(pending->wake.get_executor(), [pending] {
                         pending->done = true;
                         pending->wake.cancel();
                       });
                     }
                   });
  }
  // The broadcaster's executor runs one thing at a time, so `done` needs no lock; a wake-up that comes
  // before the wait starts leaves `done` set and the wait is skipped.
  while (!pending->done) {
    pending->wake.expires_at(asio::steady_timer::time_point::max());
    error_code ec;
    co_await pending->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  for (std::size_t i = 0; i < later.size(); ++i) {
    if (pending->failed[i]) failed.push_back(later[i].first);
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
    // The frame outlives every write: the fan-out waits for all of them.
    const websocket::PreparedFrame frame = websocket::PrepareText(std::move(text));
    for (websocket::Conn* conn : co_await WriteToAll(clients, frame)) clients.erase(conn);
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
