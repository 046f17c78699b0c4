/*
 * Resolves a path, or the file behind an open descriptor, to its real path. Windows asks the
 * system for the handle's final name; elsewhere the descriptor's link under /proc/self/fd goes
 * through RealPath.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <memory>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesk::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<fs::path> RealPath(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return real;
}

OpenFilePath PathOfOpenFile(int fd) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return {true, {}};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {true, {}};
    // A result below the buffer size is the length without the terminator; otherwise it is the
    // size needed with it. A 300-character name first gives 301, then 300 in the grown buffer.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  // The name comes as "\\?\C:\..."; the rest of the program compares plain drive paths.
  if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
  return {true, fs::path(buffer)};
}

#else

std::optional<fs::path> RealPath(const fs::path& p) {
  // With a null buffer realpath allocates the result itself, so it must be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

OpenFilePath PathOfOpenFile(int fd) {
  static const bool have_proc = ::access("/proc/self/fd", F_OK) == 0;
  if (!have_proc) return {};
  auto real = RealPath("/proc/self/fd/" + std::to_string(fd));
  return {true, real ? *real : fs::path()};
}

#endif

}  // namespace vesk::platform
