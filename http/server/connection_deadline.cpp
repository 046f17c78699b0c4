#include "http/server/connection_deadline.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

namespace vesk::http {

namespace asio = boost::asio;
using boost::system::error_code;

// Shared with the timer's pending completion, which may run after the connection has gone.
struct ConnectionDeadline::State : std::enable_shared_from_this<State> {
  explicit State(net::PlainSocket& s) : timer(s.get_executor()), socket(&s) {}

  // Starts a wait for `at`, replacing the one under way (whose completion then finds itself stale).
  void Arm(Clock::time_point at) {
    armed_for = at;
    waiting = true;
    timer.expires_at(at);
    timer.async_wait([self = shared_from_this(), of = ++generation](const error_code& ec) { self->Fired(ec, of); });
  }

  void Fired(const error_code& ec, std::uint64_t of) {
    if (of != generation) return;  // replaced by a later wait
    waiting = false;
    if (ec || !socket) return;
    if (deadline == Clock::time_point::max()) return;
    if (Clock::now() < deadline) {
      Arm(deadline);  // the limit moved on while the timer waited
      return;
    }
    expired = true;
    error_code ignored;
    socket->close(ignored);
  }

  asio::steady_timer timer;
  net::PlainSocket* socket;  // null once the connection's loop has let go
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point armed_for = Clock::time_point::max();
  std::uint64_t generation = 0;
  bool waiting = false;
  bool expired = false;
};

ConnectionDeadline::ConnectionDeadline(net::PlainSocket& socket) : state_(std::make_shared<State>(socket)) {}

ConnectionDeadline::~ConnectionDeadline() { Stop(); }

void ConnectionDeadline::Set(Clock::time_point at) {
  if (!state_) return;
  State& s = *state_;
  s.deadline = at;
  if (at == Clock::time_point::max() || !s.socket) return;
  if (!s.waiting || at < s.armed_for) s.Arm(at);
}

void ConnectionDeadline::SetAfter(std::int64_t limit_ns) {
  if (limit_ns > 0) Set(Clock::now() + std::chrono::nanoseconds(limit_ns));
  else Clear();
}

void ConnectionDeadline::SetAfter(std::int64_t limit_ns, Clock::time_point now) {
  if (limit_ns > 0) Set(now + std::chrono::nanoseconds(limit_ns));
  else Clear();
}

void ConnectionDeadline::Clear() {
  if (state_) state_->deadline = Clock::time_point::max();
}

void ConnectionDeadline::Stop() {
  if (!state_) return;
  State& s = *state_;
  s.deadline = Clock::time_point::max();
  s.socket = nullptr;
  if (s.waiting) {
    ++s.generation;
    s.waiting = false;
    s.timer.cancel();
  }
  // A taken-over connection keeps nothing of it; a pending completion holds the state until it has run.
  expired_ = s.expired;
  state_.reset();
}

bool ConnectionDeadline::expired() const { return state_ ? state_->expired : expired_; }

error_code ConnectionDeadline::Translate(error_code ec) const {
  if (ec && expired()) return boost::beast::error::timeout;
  return ec;
}

}  // namespace vesk::http
