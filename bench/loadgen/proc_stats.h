// What the load generator reads about processes from /proc: CPU time and resident memory.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vesk::bench {

// User plus system CPU time of every thread of `pid` (0: this process), in seconds; -1 when unreadable.
double ProcessCpuSeconds(pid_t pid);

// Resident set size of `pid` in KiB (VmRSS); -1 when unreadable.
std::int64_t ResidentKiB(pid_t pid);

}  // namespace vesk::bench
