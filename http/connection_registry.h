// The server's live connections, so that a graceful shutdown can close the idle ones at once and wait
// for the busy ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vesk::http {

class ConnectionRegistryImpl {
 public:
  using Closer = std::function<void()>;

  std::uint64_t Add(Closer close_idle);
  void Remove(std::uint64_t id);
  // Marks a connection busy (a request in progress) or idle (waiting for the next request).
  void SetBusy(std::uint64_t id, bool busy);
  // Closes every idle connection now; later idle ones close as soon as they become idle.
  void CloseIdle();
  // Waits until no connection is busy or the deadline passes; false on the deadline.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);
  std::size_t size() const;

 private:
  struct Entry {
    Closer close_idle;
    bool busy = false;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
  bool closing_ = false;
};

}  // namespace vesk::http
