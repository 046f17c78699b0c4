/*
 * Runs the scenarios against a Fleet, prints one RESULT line for each run and returns the exit
 * status. Each run opens the connections, calls the roll, sets the window, sends, drains, closes
 * and only then reads the totals, which are final after the close. RunBroadcast keeps send loops
 * going for a fixed time, while RunCapacity and RunIdle send single messages and relate the
 * server's memory growth to the number of connections.
 */
#include "scenarios.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "clock.h"
#include "fleet.h"
#include "proc_stats.h"

namespace vesk::bench {
namespace {

// Takes a deadline and not a length, so time spent before the call does not shift the window's
// edges; a deadline already past returns at once.
void SleepUntil(std::int64_t monotonic_ns) {
  std::int64_t now = MonotonicNs();
  if (monotonic_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(monotonic_ns - now));
}

// CPU time of this process and of the server, read at the start and the end of the measured window.
struct CpuSample {
  double self = 0;
  double server = -1;
  // A zero server_pid must not be passed on: ProcessCpuSeconds takes 0 for this process and would
  // report the load generator's time as the server's.
  static CpuSample Take(pid_t server_pid) {
    return {ProcessCpuSeconds(0), server_pid ? ProcessCpuSeconds(server_pid) : -1};
  }
};

// Keeps free text inside one quoted value on the single RESULT line: inner double quotes and
// newlines become apostrophes.
std::string Quote(std::string text) {
  for (char& c : text) {
    if (c == '"' || c == '\n') c = '\'';
  }
  return "\"" + text + "\"";
}

// Nanoseconds to microseconds with one decimal: 12345 becomes "12.3".
std::string Us(double ns) { return fmt::format("{:.1f}", ns / 1000); }

// Which messages were lost, on standard error: enough to tell a loss at the start of a run, in its
// middle and at its end apart, and how many connections each one missed.
void ReportMissed(const FleetTotals& t) {
  int lines = 0;
  for (const auto& [m, connections] : t.missed) {
    // With 25 runs, 20 are listed and the last line says 5 more. The map orders them by sender,
    // then by first message.
    if (++lines > 20) {
      std::fprintf(stderr, "lost: %zu more runs of messages\n", t.missed.size() - 20);
      break;
    }
    // A run missing at the end is labelled so even when it starts at message 0.
    const char* where = m.at_end ? " (never arrived)" : m.first == 0 ? " (from the start)" : "";
    std::fprintf(stderr, "lost: sender %d, messages %llu..%llu%s, at %d connections\n", m.sender,
                 static_cast<unsigned long long>(m.first), static_cast<unsigned long long>(m.last), where, connections);
  }
}

// Opening fewer connections than asked fails the run even when every message arrived.
int Verdict(const FleetTotals& t, const Fleet& fleet, int connected, int wanted) {
  return (t.lost || t.reordered || t.corrupt || t.malformed || fleet.error_count() || connected < wanted) ? 1 : 0;
}

// Opens every connection of `fleet` (the time it took in `connect_s`), then lets the server settle before
// its memory is read. Gives the connections opened.
int OpenAndSettle(Fleet& fleet, const Options& o, double& connect_s) {
  std::int64_t connect_start = MonotonicNs();
  int connected = fleet.ConnectAll();
  connect_s = double(MonotonicNs() - connect_start) / 1e9;
  if (connected < o.clients) {
    std::fprintf(stderr, "only %d of %d connections opened: %s\n", connected, o.clients, fleet.first_error().c_str());
  }
  // The settle time comes after connect_s is taken, so it does not count as connecting time.
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle_s));
  return connected;
}

}  // namespace

int RunBroadcast(const Options& o) {
  Fleet fleet(o);
  int connected = fleet.ConnectAll();
  if (connected < o.clients) {
    std::fprintf(stderr, "only %d of %d connections opened: %s\n", connected, o.clients, fleet.first_error().c_str());
  }
  fleet.RollCall(o.connect_timeout_s);
  // With a warm-up of 1 s and a duration of 10 s, the window runs from 1 s to 11 s from now. It is
  // set before the senders start, so warm-up arrivals fall outside it.
  std::int64_t start = MonotonicNs() + std::int64_t(o.warmup_s * 1e9);
  std::int64_t end = start + std::int64_t(o.duration_s * 1e9);
  fleet.SetWindow(start, end);
  fleet.StartSenders();
  SleepUntil(start);
  CpuSample before = CpuSample::Take(o.server_pid);
  SleepUntil(end);
  CpuSample after = CpuSample::Take(o.server_pid);
  // The senders stop first, so that Drain waits for a number of messages that no longer grows.
  fleet.StopSenders();
  bool drained = fleet.Drain(o.drain_timeout_s);
  fleet.CloseAll(3);
  FleetTotals t = fleet.Totals();
  ReportMissed(t);

  // The nominal duration is the right divisor because only arrivals inside the window are counted:
  // 1,000,000 of them in 10 s give 100,000 per second.
  double seconds = o.duration_s;
  std::string line = fmt::format(
      "RESULT scenario={} clients={} connected={} senders={} size={} window={} ack={} threads={} seconds={} "
      "delivered_per_s={:.0f} mib_per_s={:.2f} p50_us={} p90_us={} p99_us={} max_us={} sent={} received={} "
      "lost={} reordered={} corrupt={} malformed={} drained={} loadgen_cpu={:.2f}",
      o.scenario, o.clients, connected, o.senders, o.size, o.window, o.ack_all ? "all" : "self", o.threads, seconds,
      double(t.in_window) / seconds, double(t.bytes_in_window) / seconds / (1 << 20), Us(t.latency.Percentile(0.5)),
      Us(t.latency.Percentile(0.9)), Us(t.latency.Percentile(0.99)), Us(t.latency.Percentile(1.0)), t.sent, t.received,
      t.lost, t.reordered, t.corrupt, t.malformed, drained ? 1 : 0, (after.self - before.self) / seconds);
  // CPU seconds per second of window, so 1.00 is one core fully used; loadgen_cpu has the same
  // unit.
  if (o.server_pid) line += fmt::format(" server_cpu={:.2f}", (after.server - before.server) / seconds);
  if (o.ack_all) {
    Histogram spread = fleet.Spread();
    line += fmt::format(" spread_p50_us={} spread_p99_us={}", Us(spread.Percentile(0.5)), Us(spread.Percentile(0.99)));
  }
  line += fmt::format(" errors={} first_error={}", fleet.error_count(), Quote(fleet.first_error()));
  std::printf("%s\n", line.c_str());
  return Verdict(t, fleet, connected, o.clients);
}

int RunCapacity(const Options& o) {
  // Taken before any connection exists, as the baseline for bytes_per_conn. Zero would make
  // ResidentKiB read this process, so no pid gives -1.
  std::int64_t rss_before = o.server_pid ? ResidentKiB(o.server_pid) : -1;
  Fleet fleet(o);
  double connect_s = 0;
  int connected = OpenAndSettle(fleet, o, connect_s);
  std::int64_t rss_after = o.server_pid ? ResidentKiB(o.server_pid) : -1;
  fleet.RollCall(o.connect_timeout_s);  // after the memory is read: its messages change nothing there

  // One message at a time to everyone; the next goes once every connection has the last.
  std::int64_t now = MonotonicNs();
  // Ten minutes, opened before the first send; arrivals later than that would not be timed.
  fleet.SetWindow(now, now + std::int64_t(600e9));
  bool drained = true;
  CpuSample before = CpuSample::Take(o.server_pid);
  std::int64_t start = MonotonicNs();
  // Ends at the first incomplete drain: Drain waits for every message sent so far, so the next one
  // would wait for the same missing message again.
  for (int i = 0; i < o.broadcasts && drained; ++i) {
    fleet.SendOne();
    drained = fleet.Drain(o.drain_timeout_s);
  }
  double seconds = double(MonotonicNs() - start) / 1e9;
  CpuSample after = CpuSample::Take(o.server_pid);
  fleet.CloseAll(5);
  FleetTotals t = fleet.Totals();
  ReportMissed(t);
  Histogram spread = fleet.Spread();

  // KiB growth shared among the opened connections, in bytes: from 50,000 to 250,000 KiB over
  // 10,000 connections is 20,480 each. Without a baseline or a connection the value is -1, which
  // also avoids dividing by zero.
  double per_conn = (rss_before >= 0 && connected > 0) ? double(rss_after - rss_before) * 1024 / connected : -1;
  std::string line = fmt::format(
      "RESULT scenario=capacity clients={} connected={} threads={} connect_s={:.2f} bytes_per_conn={:.0f} "
      "broadcasts={} broadcast_all_p50_us={} broadcast_all_max_us={} delivery_p50_us={} delivery_p99_us={} "
      "received={} lost={} reordered={} corrupt={} malformed={} drained={}",
      o.clients, connected, o.threads, connect_s, per_conn, spread.Count(), Us(spread.Percentile(0.5)),
      Us(spread.Percentile(1.0)), Us(t.latency.Percentile(0.5)), Us(t.latency.Percentile(0.99)), t.received, t.lost,
      t.reordered, t.corrupt, t.malformed, drained ? 1 : 0);
  // Total CPU seconds over the broadcasts, not a share per second as in RunBroadcast.
  if (o.server_pid) line += fmt::format(" server_cpu_s={:.2f}", after.server - before.server);
  line +=
      fmt::format(" seconds={:.2f} errors={} first_error={}", seconds, fleet.error_count(), Quote(fleet.first_error()));
  std::printf("%s\n", line.c_str());
  return Verdict(t, fleet, connected, o.clients);
}

int RunIdle(const Options& o) {
  std::int64_t rss_before = o.server_pid ? ResidentKiB(o.server_pid) : -1;
  // Read before the fleet exists, so loadgen_cpu_s includes the cost of the handshakes.
  double self_cpu_before = ProcessCpuSeconds(0);
  Fleet fleet(o);
  double connect_s = 0;
  int connected = OpenAndSettle(fleet, o, connect_s);
  std::int64_t rss_after = o.server_pid ? ResidentKiB(o.server_pid) : -1;
  fleet.RollCall(o.connect_timeout_s);  // after the memory is read: its messages change nothing there

  // One message to everyone: each connection must still be served.
  std::int64_t now = MonotonicNs();
  fleet.SetWindow(now, now + std::int64_t(600e9));
  fleet.SendOne();
  bool drained = fleet.Drain(o.drain_timeout_s);
  // Read before CloseAll, so closing the connections is left out of the figure.
  double self_cpu = ProcessCpuSeconds(0) - self_cpu_before;
  fleet.CloseAll(5);
  FleetTotals t = fleet.Totals();
  ReportMissed(t);

  double per_conn = (rss_before >= 0 && connected > 0) ? double(rss_after - rss_before) * 1024 / connected : -1;
  std::string line = fmt::format(
      "RESULT scenario=idle clients={} connected={} threads={} connect_s={:.2f} rss_before_kib={} "
      "rss_after_kib={} bytes_per_conn={:.0f} broadcast_received={} broadcast_p50_us={} broadcast_max_us={} "
      "lost={} reordered={} corrupt={} malformed={} drained={} loadgen_cpu_s={:.2f} errors={} first_error={}",
      o.clients, connected, o.threads, connect_s, rss_before, rss_after, per_conn, t.received,
      Us(t.latency.Percentile(0.5)), Us(t.latency.Percentile(1.0)), t.lost, t.reordered, t.corrupt, t.malformed,
      drained ? 1 : 0, self_cpu, fleet.error_count(), Quote(fleet.first_error()));
  std::printf("%s\n", line.c_str());
  return Verdict(t, fleet, connected, o.clients);
}

}  // namespace vesk::bench
