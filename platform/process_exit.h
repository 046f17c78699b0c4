// Ending the process at once after an orderly shutdown: threads that still run (chat connections, the
// broadcaster) may use static objects, so no destructor and no atexit handler runs, only the handlers
// registered here. std::quick_exit, also where the C runtime lacks it (MinGW's msvcrt).
#pragma once

namespace vesk::platform {

// Registers `handler` to run when QuickExit ends the process; the last registered runs first. Safe
// for concurrent use.
void AtQuickExit(void (*handler)());

// Runs the handlers registered through AtQuickExit and ends the process with `status`.
[[noreturn]] void QuickExit(int status);

// Makes a write to a closed pipe or socket fail with an error instead of ending the process (POSIX's
// SIGPIPE; Windows has no such signal).
void IgnoreBrokenPipes();

}  // namespace vesk::platform
