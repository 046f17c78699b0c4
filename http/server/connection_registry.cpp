#include "http/server/connection_registry.h"

#include <vector>

namespace vesk::http {

ConnectionRegistryImpl::Slot& ConnectionRegistryImpl::Add(std::uint64_t& id, Closer close_idle) {
  std::lock_guard lock(mu_);
  id = next_id_++;
  return slots_.try_emplace(id, std::move(close_idle)).first->second;
}

void ConnectionRegistryImpl::Remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  slots_.erase(id);
  cv_.notify_all();
}

void ConnectionRegistryImpl::close_once(Slot& slot) {
  if ((slot.state_.fetch_or(Slot::kClosed) & Slot::kClosed) == 0) slot.close_idle_();
}

void ConnectionRegistryImpl::SetBusy(Slot& slot, bool busy) {
  // Sequentially consistent throughout: a shutdown that starts while this runs either sees the new
  // flag in its walk or is seen here, and a waiter either sees the connection idle or gets notified.
  if (busy) {
    slot.state_.fetch_or(Slot::kBusy);
    return;
  }
  slot.state_.fetch_and(static_cast<std::uint8_t>(~Slot::kBusy));
  if (closing_.load()) close_once(slot);
  if (waiters_.load() > 0) {
    // Taken so that the notification cannot fall between a waiter's check and its sleep.
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }
}

void ConnectionRegistryImpl::CloseIdle() {
  std::vector<Slot*> to_close;
  {
    std::lock_guard lock(mu_);
    closing_.store(true);
    for (auto& [id, slot] : slots_) {
      if ((slot.state_.load() & Slot::kBusy) == 0) to_close.push_back(&slot);
    }
    // Called under the lock: a slot can be removed as soon as the lock is released. The closers only
    // post the close to the connection's own thread.
    for (Slot* slot : to_close) close_once(*slot);
  }
}

bool ConnectionRegistryImpl::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  waiters_.fetch_add(1);
  bool idle = cv_.wait_until(lock, deadline, [&] {
    for (const auto& [id, slot] : slots_) {
      if (slot.state_.load() & Slot::kBusy) return false;
    }
    return true;
  });
  waiters_.fetch_sub(1);
  return idle;
}

std::size_t ConnectionRegistryImpl::size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

}  // namespace vesk::http
