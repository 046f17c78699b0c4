// A fan-out tries every write first where it stands: with the write lock free on a plain TCP
// connection the frame goes out in one non-blocking send, with no timer and no hop. The broadcaster
// takes the first connections itself and hands the others, in batches, to the connections' own
// executors, so that the sends of a large set run on several threads at once. A write that cannot end
// at once (a full socket, a control frame under way, TLS) or that failed continues on its connection's
// executor with the fan-out's deadline; every such write runs at the same time as the others, so a slow
// connection holds back nobody but the next message.
#include "internal/service/chat_fanout.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/service_metrics.h"
#include "log/line_logger.h"

namespace vesk::service {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using websocket::Conn;
using Attempt = Conn::FrameAttempt;

// Connections per batch: enough sends to outweigh the hop to another thread.
constexpr std::size_t kBatchSize = 32;

// The part of a write that runs on the connection's executor: the rest of a write the socket did not
// take at once (or all of it), or only the reaction to a failed one. A connection whose write fails
// is logged and closed here.
asio::awaitable<bool> FinishOrClose(Conn& conn, const websocket::PreparedFrame& frame, Attempt attempt) {
  const Conn::Clock::time_point deadline = attempt.deadline;
  errors::ErrorPtr err;
  try {
    err = co_await conn.FinishFrame(frame, std::move(attempt));
  } catch (...) {
    err = errors::Text(errors::CurrentExceptionText());
  }
  if (!err) co_return true;
  (Conn::Clock::now() >= deadline ? service_counters.chat_write_timeouts : service_counters.chat_write_errors).Add();
  log::LineLog("Error writing message:", *err);
  conn.Close();
  co_return false;
}

// One fan-out's shared state. Everything that still runs elsewhere holds a token; the broadcaster
// holds one of its own until it waits, and the last token given back wakes it.
class FanOut : public std::enable_shared_from_this<FanOut> {
 public:
  FanOut(const asio::any_io_executor& broadcaster, std::vector<Conn*> conns, const websocket::PreparedFrame& frame,
         Conn::Clock::time_point deadline)
      : wake_(broadcaster), conns_(std::move(conns)), failed_(conns_.size(), 0), frame_(frame), deadline_(deadline) {}

  std::size_t size() const { return conns_.size(); }

  // Runs WriteRange(begin, end) on the executor of the range's first connection.
  void PostRange(std::size_t begin, std::size_t end) {
    Hold();
    asio::post(conns_[begin]->get_executor(), [self = shared_from_this(), begin, end] {
      self->WriteRange(begin, end);
      self->Release();
    });
  }

  // Tries the writes of connections [begin, end) on the calling thread; those that do not end here
  // go on on their own executors.
  void WriteRange(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Conn& conn = *conns_[i];
      Attempt attempt = conn.TryWriteFrame(frame_, deadline_);
      if (attempt.state == Attempt::State::Written) continue;
      Hold();
      asio::co_spawn(conn.get_executor(), FinishOrClose(conn, frame_, std::move(attempt)),
                     [self = shared_from_this(), i](std::exception_ptr e, bool delivered) {
                       self->failed_[i] = e || !delivered;
                       self->Release();
                     });
    }
  }

  // Gives back the broadcaster's token and waits for all the others.
  asio::awaitable<void> Wait() {
    if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) co_return;
    // The broadcaster's executor runs one thing at a time, so `done_` needs no lock; a wake-up that
    // comes before the wait starts leaves it set and the wait is skipped.
    while (!done_) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      error_code ec;
      co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  std::vector<Conn*> Failed() const {
    std::vector<Conn*> out;
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      if (failed_[i]) out.push_back(conns_[i]);
    }
    return out;
  }

 private:
  void Hold() { outstanding_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    asio::post(wake_.get_executor(), [self = shared_from_this()] {
      self->done_ = true;
      self->wake_.cancel();
    });
  }

  asio::steady_timer wake_;  // the broadcaster's
  std::vector<Conn*> conns_;
  std::vector<char> failed_;               // one slot per connection (not vector<bool>: slots must not share bytes)
  const websocket::PreparedFrame& frame_;  // the broadcaster's, alive until Wait ends
  const Conn::Clock::time_point deadline_;
  std::atomic<std::size_t> outstanding_{1};  // the broadcaster's own token
  bool done_ = false;                        // touched on the broadcaster's executor only
};

}  // namespace

asio::awaitable<std::vector<Conn*>> WriteToAll(const std::map<Conn*, bool>& clients,
                                               const websocket::PreparedFrame& frame, Conn::Clock::duration limit) {
  std::vector<Conn*> conns;
  conns.reserve(clients.size());
  for (const auto& [conn, present] : clients) conns.push_back(conn);
  if (conns.empty()) co_return conns;

  auto fan =
      std::make_shared<FanOut>(co_await asio::this_coro::executor, std::move(conns), frame, Conn::Clock::now() + limit);
  // The other batches first, so that they run while the broadcaster writes its own.
  const std::size_t own = std::min(fan->size(), kBatchSize);
  for (std::size_t begin = own; begin < fan->size(); begin += kBatchSize) {
    fan->PostRange(begin, std::min(fan->size(), begin + kBatchSize));
  }
  fan->WriteRange(0, own);
  co_await fan->Wait();
  co_return fan->Failed();
}

}  // namespace vesk::service
