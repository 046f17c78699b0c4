// The shutdown signal watch: interrupt, quit, terminate and abort on POSIX; on Windows the console
// control events (Ctrl+C and Ctrl+Break as interrupt; close, log-off and shut-down as terminate).
#pragma once

#include <functional>
#include <string_view>

namespace vesk::platform {

// The name a shutdown signal is reported by: "interrupt", "quit", "terminated", "aborted".
std::string_view SignalName(int signal_number);

// Registers for the shutdown signals (they no longer end the process by default) and calls `handler`
// on a thread of its own for the first one. Later signals are taken and ignored.
void WatchShutdownSignals(std::function<void(std::string_view name)> handler);

// Registers for the hang-up signal (it no longer ends the process) and calls `handler` on a thread of
// its own for each one, one call at a time. Windows has no such signal: nothing is registered there.
void WatchHangUpSignal(std::function<void()> handler);

}  // namespace vesk::platform
