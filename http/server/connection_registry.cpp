#include "http/server/connection_registry.h"

#include <vector>

namespace vesk::http {

ConnectionRegistry::Slot& ConnectionRegistry::Add(std::uint64_t& id, Closer close_idle) {
  platform::MutexLock lock(mu_);
  id = next_id_++;
  return slots_.try_emplace(id, std::move(close_idle)).first->second;
}

void ConnectionRegistry::Remove(std::uint64_t id) {
  platform::MutexLock lock(mu_);
  slots_.erase(id);
  cv_.SignalAll();
}

void ConnectionRegistry::SetBusy(Slot& slot, bool busy) {
  // Sequentially consistent throughout: a shutdown that starts while this runs either sees the new
  // flag in its walk or is seen here, and a waiter either sees the connection idle or gets notified.
  if (busy) {
    slot.MarkBusy();
    return;
  }
  slot.MarkIdle();
  if (closing_.load()) slot.CloseOnce();
  if (waiters_.load() > 0) {
    // Taken so that the notification cannot fall between a waiter's check and its sleep.
    platform::MutexLock lock(mu_);
    cv_.SignalAll();
  }
}

void ConnectionRegistry::CloseIdle() {
  std::vector<Slot*> to_close;
  platform::MutexLock lock(mu_);
  closing_.store(true);
  for (auto& [id, slot] : slots_) {
    if (!slot.busy()) to_close.push_back(&slot);
  }
  // Called under the lock: a slot can be removed as soon as the lock is released. The closers only
  // post the close to the connection's own thread.
  for (Slot* slot : to_close) slot->CloseOnce();
}

bool ConnectionRegistry::all_idle() const {
  for (const auto& [id, slot] : slots_) {
    if (slot.busy()) return false;
  }
  return true;
}

bool ConnectionRegistry::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  platform::MutexLock lock(mu_);
  waiters_.fetch_add(1);
  bool idle = all_idle();
  while (!idle && cv_.WaitUntil(mu_, deadline)) idle = all_idle();
  // Woken by the deadline: a last look, for a change that came with it.
  if (!idle) idle = all_idle();
  waiters_.fetch_sub(1);
  return idle;
}

std::size_t ConnectionRegistry::size() const {
  platform::MutexLock lock(mu_);
  return slots_.size();
}

}  // namespace vesk::http
