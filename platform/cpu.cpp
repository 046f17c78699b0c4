/*
 * Counts the CPUs open to the process, asking the Linux scheduler first and the standard library
 * otherwise.
 */
#include "platform/cpu.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <thread>

namespace vesk::platform {

unsigned UsableCpuCount() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int usable = CPU_COUNT(&set);
    if (usable > 0) return static_cast<unsigned>(usable);
  }
#endif
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell.
  return n == 0 ? 1 : n;
}

}  // namespace vesk::platform
