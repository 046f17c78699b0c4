// The running process.
#pragma once

namespace vesk::platform {

// The operating system's id of this process.
int ProcessId();

}  // namespace vesk::platform
