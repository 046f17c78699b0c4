// Windows only, inside platform/: a Windows error code as the errno value that the rest of the program
// reads after a failed file operation (std::strerror gives its text).
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <cerrno>

namespace vesk::platform {

inline void SetErrnoFromWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: errno = ENOENT; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    default: errno = EIO;
  }
}

}  // namespace vesk::platform

#endif  // _WIN32
