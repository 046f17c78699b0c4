/*
 * Gives the process id and counts open descriptors by listing /proc/self/fd.
 */
#include "platform/process.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

namespace vesk::platform {

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

int OpenFileDescriptorCount() {
#ifdef _WIN32
  return -1;
#else
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/fd", ec), end;
  if (ec) return -1;
  // With descriptors 0, 1 and 2 open the loop counts four entries and the result is 3.
  int n = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) return -1;
    ++n;
  }
  return n - 1;  // the iterator's own descriptor is among them
#endif
}

}  // namespace vesk::platform
