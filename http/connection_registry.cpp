/*
 * Tracks connections by id under one mutex and wakes shutdown when one leaves or changes state.
 * CloseIdle must come before WaitIdle: it sets closing_, without which connections that finish
 * later stay open.
 */
#include "http/connection_registry.h"

#include <vector>

namespace vesk::http {

std::uint64_t ConnectionRegistryImpl::Add(Closer close_idle) {
  std::lock_guard lock(mu_);
  std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{std::move(close_idle), false});
  return id;
}

void ConnectionRegistryImpl::Remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  entries_.erase(id);
  cv_.notify_all();
}

void ConnectionRegistryImpl::SetBusy(std::uint64_t id, bool busy) {
  Closer close;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.busy = busy;
    // Copied under the lock but called after it: mu_ is not recursive, so a closer that calls back
    // into Remove would deadlock.
    if (!busy && closing_) close = it->second.close_idle;
    cv_.notify_all();
  }
  if (close) close();
}

void ConnectionRegistryImpl::CloseIdle() {
  std::vector<Closer> to_close;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (auto& [id, e] : entries_) {
      if (!e.busy) to_close.push_back(e.close_idle);
    }
  }
  // Copies, so a closer can still run after Remove has erased its entry.
  for (auto& c : to_close) c();
}

bool ConnectionRegistryImpl::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] {
    for (const auto& [id, e] : entries_) {
      if (e.busy) return false;
    }
    return true;
  });
}

std::size_t ConnectionRegistryImpl::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vesk::http
