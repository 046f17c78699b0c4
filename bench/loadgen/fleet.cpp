#include "fleet.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "clock.h"
#include "message.h"

namespace vesk::bench {
namespace {

// Polls `done` every few milliseconds until it holds or `timeout_s` passes.
template <class Done>
bool WaitFor(Done done, double timeout_s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string MakeBody(std::size_t size) {
  std::string body(size, ' ');
  static constexpr std::string_view kFiller = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = kHeaderSize; i < size; ++i) body[i] = kFiller[(i * 7) % kFiller.size()];
  return body;
}

// Skipped runs each thread keeps for the report of what was lost.
constexpr std::size_t kMissedKept = 64;

}  // namespace

Fleet::Fleet(const Options& options)
    : options_(options), pool_(options.threads), body_(MakeBody(options.size)),
      sent_(new std::atomic<std::uint64_t>[std::size_t(options.senders)]),
      copies_(new std::atomic<int>[std::size_t(options.senders) * std::size_t(options.window)]) {
  for (int s = 0; s < options.senders; ++s) sent_[std::size_t(s)] = 0;
  for (std::size_t i = 0; i < std::size_t(options.senders) * std::size_t(options.window); ++i) copies_[i] = 0;
  for (int t = 0; t < pool_.size(); ++t) tallies_.push_back(std::make_unique<ThreadTally>());
  for (int i = 0; i < options.clients; ++i) {
    int thread = i % pool_.size();
    peers_.push_back(std::make_unique<Peer>(pool_.context(thread).get_executor(), i, thread, options.senders));
    if (i < options.senders) peers_.back()->sender_id = i;
  }
}

Fleet::~Fleet() {
  if (!joined_) CloseAll(1);
}

void Fleet::NoteError(const std::string& text) {
  if (errors_.fetch_add(1) == 0) {
    std::lock_guard lock(error_mu_);
    first_error_ = text;
  }
}

std::string Fleet::first_error() const {
  std::lock_guard lock(error_mu_);
  return first_error_;
}

int Fleet::ConnectAll() {
  // Each thread runs its share of the parallel handshakes over its own connections.
  std::size_t per_thread = std::max<std::size_t>(1, std::size_t(options_.connect_parallel / pool_.size()));
  for (int t = 0; t < pool_.size(); ++t) {
    for (std::size_t w = 0; w < per_thread; ++w) {
      asio::co_spawn(pool_.context(t), ConnectWorker(t, w, per_thread), asio::detached);
    }
  }
  WaitFor([&] { return connected_.load() + failed_.load() >= options_.clients; }, options_.connect_timeout_s);
  return connected_.load();
}

asio::awaitable<void> Fleet::ConnectWorker(int thread, std::size_t worker, std::size_t workers) {
  // Connections of this thread are thread, thread + T, thread + 2T, ...; worker w takes every w-th.
  std::size_t stride = std::size_t(pool_.size());
  for (std::size_t i = std::size_t(thread) + worker * stride; i < peers_.size(); i += workers * stride) {
    if (closing_.load()) co_return;
    Peer& peer = *peers_[i];
    // A server that accepts but never answers must not hold the worker: the handshake has a deadline.
    auto deadline = std::make_shared<asio::steady_timer>(pool_.context(thread));
    deadline->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options_.connect_timeout_s)));
    deadline->async_wait([&peer, deadline](const boost::system::error_code& ec) {
      if (!ec) peer.ws.Abort();
    });
    try {
      co_await peer.ws.Connect(options_.targets[i % options_.targets.size()], options_.path);
      deadline->cancel();
    } catch (const std::exception& e) {
      deadline->cancel();
      NoteError(std::string("connect: ") + e.what());
      failed_.fetch_add(1);
      peer.ws.Abort();
      continue;
    }
    if (closing_.load()) {  // opened too late: the fleet is closing
      peer.ws.Abort();
      co_return;
    }
    peer.open = true;
    peer.connected = true;
    open_count_.fetch_add(1);
    connected_.fetch_add(1);
    asio::co_spawn(pool_.context(thread), ReadLoop(peer), asio::detached);
  }
}

asio::awaitable<void> Fleet::ReadLoop(Peer& peer) {
  ThreadTally& tally = *tallies_[std::size_t(peer.thread)];
  std::string why = co_await peer.ws.ReadMessages([&](std::string_view m) { OnMessage(peer, tally, m); });
  if (!closing_.load()) NoteError("connection " + std::to_string(peer.index) + " ended: " + why);
  peer.ws.Abort();
  peer.open = false;
  peer.wake.cancel();
  open_count_.fetch_sub(1);
}

void Fleet::OnMessage(Peer& peer, ThreadTally& tally, std::string_view message) {
  std::int64_t now = MonotonicNs();
  MessageHeader h;
  const bool readable = ReadHeader(message, h);
  if (readable && h.sender == kRollCallSender) {
    if (peer.roll_calls++ == 0) present_.fetch_add(1);
    return;
  }
  tally.received.store(tally.received.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (!readable || h.sender >= options_.senders) {
    ++tally.malformed;
    return;
  }
  if (message.size() != body_.size() ||
      std::memcmp(message.data() + kHeaderSize, body_.data() + kHeaderSize, body_.size() - kHeaderSize) != 0) {
    ++tally.corrupt;
  }
  std::uint64_t& expected = peer.expected[std::size_t(h.sender)];
  if (h.seq == expected) {
    ++expected;
  } else if (h.seq > expected) {
    tally.gaps += h.seq - expected;
    if (tally.missed.size() < kMissedKept) tally.missed.push_back({int(h.sender), expected, h.seq - 1});
    expected = h.seq + 1;
  } else {
    ++tally.reordered;
  }
  if (now >= window_start_.load(std::memory_order_relaxed) && now < window_end_.load(std::memory_order_relaxed)) {
    ++tally.in_window;
    tally.bytes_in_window += message.size();
    tally.latency.Record(now - h.sent_ns);
  }
  if (options_.ack_all) {
    CountCopy(int(h.sender), h.seq, h.sent_ns, now);
  } else if (h.sender == peer.sender_id && peer.inflight > 0) {
    --peer.inflight;
    peer.wake.cancel();
  }
}

void Fleet::CountCopy(int sender, std::uint64_t seq, std::int64_t sent_ns, std::int64_t now) {
  // Each connection gets a sender's messages in order, so a slot's count finishes before the next
  // message of that slot is sent (it is sent only once this one is acknowledged).
  std::atomic<int>& copies =
      copies_[std::size_t(sender) * std::size_t(options_.window) + seq % std::size_t(options_.window)];
  if (copies.fetch_add(1) + 1 < connected_.load()) return;
  copies.store(0);
  if (now >= window_start_.load(std::memory_order_relaxed) && now < window_end_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(spread_mu_);
    spread_.Record(now - sent_ns);
  }
  Peer& owner = *peers_[std::size_t(sender)];
  asio::post(pool_.context(owner.thread), [&owner] {
    if (owner.inflight > 0) --owner.inflight;
    owner.wake.cancel();
  });
}

Histogram Fleet::Spread() const {
  std::lock_guard lock(spread_mu_);
  return spread_;
}

void Fleet::RollCall(double timeout_s) {
  Peer* caller = nullptr;
  for (auto& p : peers_) {
    if (p->open) {
      caller = p.get();
      break;
    }
  }
  if (caller == nullptr) return;  // nobody to call
  asio::co_spawn(pool_.context(caller->thread), CallRoll(*caller), asio::detached);
  WaitFor([&] { return roll_call_ended_.load(); }, timeout_s);
  // The caller writes nothing else (its send loop, SendOne) until the roll call has stopped.
  roll_call_over_.store(true);
  if (!WaitFor([&] { return roll_call_ended_.load(); }, 5)) NoteError("the roll call did not stop");
  int present = present_.load(), open = open_count_.load();
  if (present < open) {
    NoteError(std::to_string(open - present) + " of " + std::to_string(open) + " connections had no roll-call message");
  }
}

asio::awaitable<void> Fleet::CallRoll(Peer& caller) {
  using std::chrono::milliseconds;
  std::string message(kHeaderSize, ' ');  // the header alone, whatever the size of the run's messages
  asio::steady_timer pause(caller.wake.get_executor());
  try {
    for (std::uint64_t n = 0; present_.load() < open_count_.load() && !roll_call_over_.load() && caller.open; ++n) {
      WriteHeader(message.data(), {kRollCallSender, n, MonotonicNs()});
      co_await caller.ws.SendText(message);
      // The next one once this one is back at the caller (the server is done with it, or nearly) and
      // a moment has passed, or after a second in any case.
      auto sent = std::chrono::steady_clock::now();
      for (;;) {
        pause.expires_after(milliseconds(5));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        auto waited = std::chrono::steady_clock::now() - sent;
        if (present_.load() >= open_count_.load() || roll_call_over_.load() || !caller.open) break;
        if ((caller.roll_calls > n && waited >= milliseconds(20)) || waited >= milliseconds(1000)) break;
      }
    }
  } catch (const std::exception& e) {
    NoteError("connection " + std::to_string(caller.index) + " roll call: " + e.what());
  }
  roll_call_ended_.store(true);
}

void Fleet::SetWindow(std::int64_t start_ns, std::int64_t end_ns) {
  window_start_.store(start_ns);
  window_end_.store(end_ns);
}

void Fleet::StartSenders() {
  sending_.store(true);
  for (int s = 0; s < options_.senders; ++s) {
    Peer& peer = *peers_[std::size_t(s)];
    asio::co_spawn(pool_.context(peer.thread), SendLoop(peer), asio::detached);
  }
}

asio::awaitable<void> Fleet::SendLoop(Peer& peer) {
  std::string message = body_;
  try {
    while (sending_.load(std::memory_order_relaxed) && peer.open) {
      if (peer.inflight >= options_.window) {
        peer.wake.expires_at(asio::steady_timer::time_point::max());
        co_await peer.wake.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      WriteHeader(message.data(), {peer.sender_id, peer.next_seq, MonotonicNs()});
      ++peer.next_seq;
      ++peer.inflight;
      sent_[std::size_t(peer.sender_id)].store(peer.next_seq, std::memory_order_relaxed);
      co_await peer.ws.SendText(message);
    }
  } catch (const std::exception& e) {
    NoteError("connection " + std::to_string(peer.index) + " send: " + e.what());
  }
  senders_done_.fetch_add(1);
}

void Fleet::StopSenders() {
  sending_.store(false);
  for (int s = 0; s < options_.senders; ++s) {
    Peer& peer = *peers_[std::size_t(s)];
    asio::post(pool_.context(peer.thread), [&peer] { peer.wake.cancel(); });
  }
  if (!WaitFor([&] { return senders_done_.load() >= options_.senders; }, 10)) NoteError("send loops did not stop");
}

void Fleet::SendOne() {
  // Counted as sent before it is written, so that a drain that starts at once waits for it.
  std::uint64_t seq = sent_[0].fetch_add(1);
  Peer& peer = *peers_[0];
  asio::co_spawn(
      pool_.context(peer.thread),
      [this, &peer, seq]() -> asio::awaitable<void> {
        std::string message = body_;
        WriteHeader(message.data(), {0, seq, MonotonicNs()});
        try {
          co_await peer.ws.SendText(message);
        } catch (const std::exception& e) {
          NoteError(std::string("send: ") + e.what());
        }
      },
      asio::detached);
}

std::uint64_t Fleet::SentTotal() const {
  std::uint64_t total = 0;
  for (int s = 0; s < options_.senders; ++s) total += sent_[std::size_t(s)].load();
  return total;
}

bool Fleet::Drain(double timeout_s) {
  return WaitFor(
      [&] {
        std::uint64_t received = 0;
        for (const auto& t : tallies_) received += t->received.load(std::memory_order_relaxed);
        return received >= SentTotal() * std::uint64_t(open_count_.load());
      },
      timeout_s);
}

void Fleet::CloseAll(double timeout_s) {
  closing_.store(true);
  sending_.store(false);
  for (auto& p : peers_) {
    Peer* peer = p.get();
    asio::co_spawn(
        pool_.context(peer->thread),
        [peer]() -> asio::awaitable<void> {
          peer->wake.cancel();
          if (!peer->open) co_return;
          try {
            co_await peer->ws.SendClose();
          } catch (const std::exception&) {
            peer->ws.Abort();
          }
        },
        asio::detached);
  }
  WaitFor([&] { return open_count_.load() <= 0; }, timeout_s);
  // Whatever did not answer the close is cut off.
  for (auto& p : peers_) {
    Peer* peer = p.get();
    asio::post(pool_.context(peer->thread), [peer] { peer->ws.Abort(); });
  }
  WaitFor([&] { return open_count_.load() <= 0; }, 5);
  pool_.Join();
  joined_ = true;
}

FleetTotals Fleet::Totals() const {
  FleetTotals out;
  out.sent = SentTotal();
  for (const auto& t : tallies_) {
    out.received += t->received.load();
    out.in_window += t->in_window;
    out.bytes_in_window += t->bytes_in_window;
    out.lost += t->gaps;
    out.reordered += t->reordered;
    out.corrupt += t->corrupt;
    out.malformed += t->malformed;
    out.latency.Merge(t->latency);
    for (const Missed& m : t->missed) ++out.missed[m];
  }
  // Messages still missing at the end, for every connection that was open.
  for (const auto& p : peers_) {
    if (!p->connected) continue;
    for (int s = 0; s < options_.senders; ++s) {
      std::uint64_t sent = sent_[std::size_t(s)].load();
      std::uint64_t got = p->expected[std::size_t(s)];
      if (got < sent) {
        out.lost += sent - got;
        ++out.missed[Missed{s, got, sent - 1, true}];
      }
    }
  }
  return out;
}

}  // namespace vesk::bench
