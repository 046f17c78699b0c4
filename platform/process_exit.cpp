/*
 * Ends the process through registered handlers without static destructors, using the C library's
 * quick exit or, on Windows, its own handler table.
 */
#include "platform/process_exit.h"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <array>
#include <mutex>
#endif

namespace vesk::platform {

#ifdef _WIN32

namespace {

// Handlers live in a fixed table: QuickExit may run while other threads still register.
struct Handlers {
  std::mutex mu;
  std::array<void (*)(), 32> table{};
  std::size_t count = 0;
};

Handlers& handlers() {
  // Never freed, so the table outlives all static objects.
  static auto* h = new Handlers;
  return *h;
}

}  // namespace

void AtQuickExit(void (*handler)()) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mu);
  if (h.count < h.table.size()) h.table[h.count++] = handler;
}

void QuickExit(int status) {
  Handlers& h = handlers();
  std::size_t count;
  {
    std::lock_guard lock(h.mu);
    // Only the count is read under the lock, so a handler that registers another does not
    // deadlock; that later one is not run.
    count = h.count;
  }
  while (count > 0) h.table[--count]();
  std::_Exit(status);
}

void IgnoreBrokenPipes() {}

#else

void AtQuickExit(void (*handler)()) { std::at_quick_exit(handler); }

void QuickExit(int status) { std::quick_exit(status); }

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

#endif

}  // namespace vesk::platform
