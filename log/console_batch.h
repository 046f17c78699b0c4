// The writer behind the console sinks: whole entries for standard output and standard error, handed in
// from any number of threads, written in few writes and in the order they were handed in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace vesk::log {

// Reports a console write that failed as an internal debug line (console_sink.cpp).
void ReportConsoleWriteFailure(std::string_view error);

// Safe for concurrent access.
//
// Post hands an entry in without a lock and without a system call: the entry joins a list, and a writer
// thread of this object writes what has gathered, then lets more gather for kGatherInterval before its
// next write. Only the first entry after the thread went to sleep wakes it, and a poster that finds more
// than kMaxPending bytes waiting writes them itself (it then waits, as it would on a full stream).
//
// The writer keeps the nodes and text storage of written entries (up to kMaxSpare of them and
// kMaxSpareBytes of text storage, texts up to kMaxSpareCapacity) instead of freeing them on its thread:
// TakeBuffer hands such a text back to be composed in, and Post puts the entry on that text's node.
// The writer links them in packs of up to kSparesPerTake, and a thread takes a whole pack under one
// short lock (no walk over storage another core wrote last) and keeps it until it has posted them all.
// A busy batch holds hundreds of entries; keeping them all means the posting threads neither allocate
// nor wait for the allocator's lock while the writer frees storage they allocated.
//
// Write and Flush first write everything handed in before them, on either stream, so the bytes on each
// stream, and on one file behind both, come in the order they were handed in whatever the thread.
class ConsoleBatch {
 public:
  // A destination: a descriptor, and the stdio stream on it whose buffered text must go first (or null).
  struct Stream {
    int fd;
    std::FILE* stdio;
  };

  static constexpr std::chrono::milliseconds kGatherInterval{1};
  static constexpr std::size_t kMaxPending = std::size_t{1} << 20;
  static constexpr std::size_t kMaxSpare = 4096;
  static constexpr std::size_t kMaxSpareBytes = std::size_t{2} << 20;
  static constexpr std::size_t kMaxSpareCapacity = 16 * 1024;
  static constexpr std::size_t kSparesPerTake = 32;
  static constexpr std::size_t kMaxPacks = (kMaxSpare + kSparesPerTake - 1) / kSparesPerTake;

  // The process's writer: flushed by exit handlers (std::exit and platform::QuickExit) and by FlushAll.
  static ConsoleBatch& Instance();
  // Writes what is pending in the process's writer if it has been made, and never makes it: for exit
  // handlers, where making it would register another exit handler while they run (which the Windows C
  // runtime does not survive).
  static void FlushIfMade();

  ConsoleBatch();
  // Writes what is still pending and ends the writer thread.
  ~ConsoleBatch();
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;

  // An empty string to compose an entry in before Post: with the storage of an entry already written
  // when one is kept, else without any.
  std::string TakeBuffer();
  // Queues `entry` for `to`; a failed write is reported as an internal debug line.
  void Post(Stream to, std::string entry);
  // Writes everything pending, then `entry`, before returning. False with `error` set when the stream
  // refused `entry`.
  bool Write(Stream to, std::string_view entry, std::string* error);
  // Returns once everything handed in before the call is written. Needs no writer thread, so it also
  // serves at exit.
  void Flush();

 private:
  struct Node {
    Node* next;
    Stream to;
    std::string text;
  };

  struct ThreadSpares;
  static ThreadSpares& thread_spares();
  // A node for an entry: one of this thread's kept ones when it has one.
  static Node* new_node(Node* next, Stream to, std::string text);
  // Keeps the written nodes from `first` on (linked by next) for reuse, up to kMaxSpare and
  // kMaxSpareBytes; frees the rest. Called by the writer of a batch, with mu_ held.
  void keep_spares(Node* first) REQUIRES(mu_);
  void start_writer();
  void run();
  // Writes every entry queued so far, oldest first, one write per run of entries for one stream. Gives
  // the text of the first failure, or empty.
  std::string write_pending() REQUIRES(mu_);
  void report(const std::string& error);

  std::atomic<Node*> newest_{nullptr};  // the queue, newest first; taken whole by write_pending
  std::atomic<std::size_t> pending_bytes_{0};
  std::atomic<bool> sleeping_{false};  // the writer waits for wake_, and the next Post signals it
  std::once_flag started_;
  std::thread writer_;

  platform::Mutex mu_;  // held while writing, so that writes keep the order of the queue
  platform::CondVar wake_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::string batch_ GUARDED_BY(mu_);

  // Written nodes linked by next, each with its text's storage.
  struct SparePack {
    Node* first;
    Node* last;
    std::size_t count;
    std::size_t bytes;  // the texts' capacities
  };

  // Taken after mu_ when both are held (write_pending keeps what it wrote); posters take it alone.
  platform::Mutex spare_mu_;
  std::vector<SparePack> packs_ GUARDED_BY(spare_mu_);  // room for kMaxPacks made up front
  std::size_t spare_count_ GUARDED_BY(spare_mu_) = 0;
  std::size_t spare_bytes_ GUARDED_BY(spare_mu_) = 0;
};

}  // namespace vesk::log
