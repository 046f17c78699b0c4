// The running process.
#pragma once

namespace vesk::platform {

// The operating system's id of this process.
int ProcessId();

// The file descriptors this process holds open (the entries of /proc/self/fd); -1 where the system
// does not tell (Windows, a system without /proc).
int OpenFileDescriptorCount();

}  // namespace vesk::platform
