// A listener's live connections, so that a graceful shutdown can close the idle ones at once and wait
// for the busy ones. Safe for concurrent access: the connections' own threads mark themselves, the
// shutdown walks them from another.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "platform/mutex.h"

namespace vesk::http {

class ConnectionRegistry {
 public:
  using Closer = std::function<void()>;

  // One connection's place in the registry. Its address stays valid until the connection is removed,
  // so the connection marks itself busy or idle through it without the registry's lock; its state is
  // atomic for that reason.
  class Slot {
   public:
    explicit Slot(Closer close_idle) : close_idle_(std::move(close_idle)) {}

    bool busy() const { return (state_.load() & kBusy) != 0; }
    void MarkBusy() { state_.fetch_or(kBusy); }
    void MarkIdle() { state_.fetch_and(static_cast<std::uint8_t>(~kBusy)); }
    // Calls the closer unless it was called already.
    void CloseOnce() {
      if ((state_.fetch_or(kClosed) & kClosed) == 0) close_idle_();
    }

   private:
    static constexpr std::uint8_t kBusy = 1;
    static constexpr std::uint8_t kClosed = 2;  // its closer has been called: never twice
    Closer close_idle_;
    std::atomic<std::uint8_t> state_{0};
  };

  Slot& Add(std::uint64_t& id, Closer close_idle);
  // Ends the slot; it must not be used afterwards. Removing an id twice is harmless.
  void Remove(std::uint64_t id);
  // Marks a connection busy (a request in progress) or idle (waiting for the next request).
  void SetBusy(Slot& slot, bool busy);
  // Closes every idle connection now; later idle ones close as soon as they become idle.
  void CloseIdle();
  // Waits until no connection is busy or the deadline passes; false on the deadline.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);
  std::size_t size() const;

 private:
  bool all_idle() const REQUIRES(mu_);

  mutable platform::Mutex mu_;
  platform::CondVar cv_;                                           // waited on under mu_
  std::unordered_map<std::uint64_t, Slot> slots_ GUARDED_BY(mu_);  // nodes never move: a Slot& stays valid
  std::uint64_t next_id_ GUARDED_BY(mu_) = 1;
  // Both read without the lock on every idle mark: set once shutdown starts, and while someone waits.
  std::atomic<bool> closing_{false};
  std::atomic<int> waiters_{0};
};

}  // namespace vesk::http
