// A fleet of WebSocket connections spread over the load generator's threads, with the bookkeeping that
// every scenario shares: bounded parallel handshakes, a roll call, one read loop per connection that
// checks every message (sender, sequence, body) and times it, send loops with a bounded window, drain
// and close.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "histogram.h"
#include "io_pool.h"
#include "options.h"
#include "ws_client.h"

namespace vesk::bench {

// A run of one sender's messages, [first, last], that a connection never got: skipped (a later one came)
// or still missing when the connection closed.
struct Missed {
  int sender = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool at_end = false;
  auto operator<=>(const Missed&) const = default;
};

// What one thread counted; one cache line apart so that threads never share a line.
struct alignas(64) ThreadTally {
  Histogram latency;            // arrivals inside the measured window
  std::uint64_t in_window = 0;  // messages that arrived inside the window
  std::uint64_t bytes_in_window = 0;
  std::uint64_t gaps = 0;                  // messages skipped in a sender's sequence
  std::vector<Missed> missed;              // the first few skipped runs themselves
  std::uint64_t reordered = 0;             // a sequence number at or below one already seen
  std::uint64_t corrupt = 0;               // wrong size or body
  std::uint64_t malformed = 0;             // no readable header
  std::atomic<std::uint64_t> received{0};  // every message; read by the main thread while draining
};

struct Peer {
  Peer(asio::any_io_executor executor, int index, int thread, int senders)
      : ws(executor), index(index), thread(thread), expected(std::size_t(senders), 0), wake(executor) {}
  WsClient ws;
  int index;
  int thread;
  int sender_id = -1;                   // 0.. for the connections that send
  std::vector<std::uint64_t> expected;  // next sequence number from each sender
  std::uint64_t next_seq = 0;           // sender: next number to send
  int inflight = 0;                     // sender: sent, not yet acknowledged
  asio::steady_timer wake;              // sender: waits here while its window is full
  bool open = false;
  bool connected = false;        // the handshake succeeded (stays true after the close)
  std::uint64_t roll_calls = 0;  // roll-call messages that arrived: one says the chat has this connection
};

struct FleetTotals {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t in_window = 0;
  std::uint64_t bytes_in_window = 0;
  std::uint64_t lost = 0;  // gaps plus messages missing at the end
  std::uint64_t reordered = 0;
  std::uint64_t corrupt = 0;
  std::uint64_t malformed = 0;
  Histogram latency;
  std::map<Missed, int> missed;  // each run of lost messages, and at how many connections
};

class Fleet {
 public:
  explicit Fleet(const Options& options);
  ~Fleet();

  // Opens every connection and starts its read loop. Returns the number opened.
  int ConnectAll();
  // The server answers the handshake before it adds the connection to its chat, so a message sent
  // right after the last answer can miss connections that are not in the chat yet. Sends roll-call
  // messages from the first open connection, one after another, until every open connection has had
  // one (from then on it gets every message), or the timeout; a connection that had none by then is an
  // error of the run. Roll calls are not counted as messages.
  void RollCall(double timeout_s);
  int failed() const { return failed_.load(); }
  int open_count() const { return open_count_.load(); }

  // Messages arriving in [start, end) (monotonic ns) are timed and counted.
  void SetWindow(std::int64_t start_ns, std::int64_t end_ns);

  // Starts the send loops of the first `senders` connections; StopSenders ends them and waits.
  void StartSenders();
  void StopSenders();
  // Sends one message from the first connection (outside any send loop).
  void SendOne();

  // Waits until every open connection has every message sent, or the timeout. True when complete.
  bool Drain(double timeout_s);

  // With --ack all: the time from each message's send to its arrival at the last connection.
  Histogram Spread() const;

  // Close handshake on every connection, then the sockets; joins the threads. Totals are final after it.
  void CloseAll(double timeout_s);
  FleetTotals Totals() const;

  // The first unexpected failure (handshake, send, read), empty when none; and how many there were.
  std::string first_error() const;
  int error_count() const { return errors_.load(); }

 private:
  asio::awaitable<void> ConnectWorker(int thread, std::size_t worker, std::size_t workers);
  asio::awaitable<void> ReadLoop(Peer& peer);
  asio::awaitable<void> CallRoll(Peer& caller);
  asio::awaitable<void> SendLoop(Peer& peer);
  void OnMessage(Peer& peer, ThreadTally& tally, std::string_view message);
  // --ack all: counts the arrival of (sender, seq); the last one acknowledges it to its sender.
  void CountCopy(int sender, std::uint64_t seq, std::int64_t sent_ns, std::int64_t now);
  void NoteError(const std::string& text);
  std::uint64_t SentTotal() const;

  Options options_;
  IoPool pool_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<ThreadTally>> tallies_;
  std::string body_;  // the expected message body; a header is written over its start
  std::unique_ptr<std::atomic<std::uint64_t>[]> sent_;
  // --ack all: arrivals of each sender's messages in flight, a slot per (sender, seq % window).
  std::unique_ptr<std::atomic<int>[]> copies_;
  mutable std::mutex spread_mu_;
  Histogram spread_;
  std::atomic<std::int64_t> window_start_{0}, window_end_{0};
  std::atomic<bool> sending_{false};
  std::atomic<bool> closing_{false};
  std::atomic<int> connected_{0}, failed_{0}, open_count_{0}, senders_done_{0}, errors_{0};
  std::atomic<int> present_{0};  // connections that had a roll-call message
  std::atomic<bool> roll_call_over_{false}, roll_call_ended_{false};
  mutable std::mutex error_mu_;
  std::string first_error_;
  bool joined_ = false;
};

}  // namespace vesk::bench
