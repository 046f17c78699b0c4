// How many CPUs the process may run on.
#pragma once

namespace vesk::platform {

// The CPUs of the process's affinity set (taskset, cgroup cpusets), else the hardware thread count; at
// least 1.
unsigned UsableCpuCount();

}  // namespace vesk::platform
