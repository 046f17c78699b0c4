#include "internal/service/chat_keepalive.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_hub.h"
#include "websocket/frame.h"

namespace vesk::service {

namespace asio = boost::asio;
using websocket::Conn;

namespace {

// "10s", "500ms", "250us": the span in the largest unit that shows it whole.
std::string SpanText(ChatLimits::Duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns % 1'000'000'000 == 0) return std::to_string(ns / 1'000'000'000) + "s";
  if (ns % 1'000'000 == 0) return std::to_string(ns / 1'000'000) + "ms";
  if (ns % 1'000 == 0) return std::to_string(ns / 1'000) + "us";
  return std::to_string(ns) + "ns";
}

// Runs `step(item)` for every item, each on the executor of its connection `conn_of(item)`, and waits
// for all. The caller holds the hub's lock, so none of the connections goes away meanwhile.
template <class Item, class ConnOf, class Step>
asio::awaitable<void> OnEach(std::vector<Item>& items, ConnOf conn_of, Step step) {
  if (items.empty()) co_return;
  using Op = decltype(asio::co_spawn(conn_of(items.front()).get_executor(), step(items.front()), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(items.size());
  for (Item& item : items) ops.push_back(asio::co_spawn(conn_of(item).get_executor(), step(item), asio::deferred));
  co_await asio::experimental::make_parallel_group(std::move(ops))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
}

}  // namespace

KeepaliveStep NextKeepaliveStep(KeepaliveState& state, bool received, Conn::Clock::time_point now,
                                const ChatLimits& limits) {
  if (received) {
    state.heard = now;
    state.pinged.reset();
    return KeepaliveStep::Wait;
  }
  if (state.pinged) return now - *state.pinged >= limits.pong_timeout ? KeepaliveStep::End : KeepaliveStep::Wait;
  if (now - state.heard < limits.ping_interval) return KeepaliveStep::Wait;
  state.pinged = now;
  return KeepaliveStep::Ping;
}

ChatLimits::Duration KeepaliveTick(const ChatLimits& limits) {
  return std::max<ChatLimits::Duration>(std::min(limits.ping_interval, limits.pong_timeout) / 4,
                                        std::chrono::milliseconds(5));
}

errors::ErrorPtr PingUnanswered(ChatLimits::Duration timeout) {
  return errors::NewCode(errors::codes::ChatPingUnanswered, "websocket: no pong within " + SpanText(timeout));
}

bool IsPingUnanswered(const errors::Error& err) { return errors::CodeOf(&err) == errors::codes::ChatPingUnanswered; }

asio::awaitable<void> ChatHub::keepAlive() {
  // Keyed by connection; an entry whose connection has left is dropped at the next tick. A new
  // connection at the address of one that left is seen as heard from at its first look, as its
  // "bytes came" flag starts set, so it inherits nothing.
  // With the round that last saw the connection.
  std::unordered_map<Conn*, std::pair<KeepaliveState, std::uint64_t>> states;
  const websocket::PreparedFrame ping = websocket::PrepareFrame(websocket::Opcode::Ping, {});
  asio::steady_timer tick(io_);
  for (std::uint64_t round = 1;; ++round) {
    tick.expires_after(KeepaliveTick(limits_));
    boost::system::error_code ec;
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;

    co_await mu_.lock();
    websocket::AsyncLockGuard hold(mu_);
    const Conn::Clock::time_point now = Conn::Clock::now();
    std::vector<Conn*> due, unanswered;
    for (const auto& [conn, present] : clients_) {
      auto& [state, seen] = states.try_emplace(conn, KeepaliveState{.heard = now}, round).first->second;
      seen = round;
      switch (NextKeepaliveStep(state, conn->TakeReceived(), now, limits_)) {
        case KeepaliveStep::Ping: due.push_back(conn); break;
        case KeepaliveStep::End: unanswered.push_back(conn); break;
        case KeepaliveStep::Wait: break;
      }
    }
    std::erase_if(states, [round](const auto& entry) { return entry.second.second != round; });

    // A ping that cannot go out (a close went first, the socket stays full) is not retried: without an
    // answer the connection ends at the pong timeout like any silent one.
    const Conn::Clock::time_point deadline = now + websocket::kControlWriteLimit;
    // Tried here first, as the fan-out does; what the socket does not take at once ends on the
    // connection's executor, the write lock kept if the try took it.
    std::vector<std::pair<Conn*, Conn::FrameAttempt>> waiting;
    for (Conn* conn : due) {
      Conn::FrameAttempt attempt = conn->TryWriteFrame(ping, deadline);
      if (attempt.state == Conn::FrameAttempt::State::Unfinished) waiting.emplace_back(conn, std::move(attempt));
    }
    co_await OnEach(
        waiting, [](auto& item) -> Conn& { return *item.first; },
        [&ping](auto& item) -> asio::awaitable<void> {
          co_await item.first->FinishFrame(ping, std::move(item.second));  // the result is not needed
        });
    if (!unanswered.empty()) {
      const errors::ErrorPtr why = PingUnanswered(limits_.pong_timeout);
      co_await OnEach(
          unanswered, [](Conn* conn) -> Conn& { return *conn; },
          [&why](Conn* conn) -> asio::awaitable<void> {
            conn->EndReading(why);
            co_return;
          });
      for (Conn* conn : unanswered) {
        clients_.erase(conn);
        states.erase(conn);
      }
      count_clients();
    }
  }
}

}  // namespace vesk::service
