/*
 * Examines, opens and reads files, once through Windows handles and once through POSIX calls. On
 * each platform StatusOfPath and StatusOfFile share one conversion, status_of_handle or fill, so a
 * path and a descriptor are described alike. A caller can open with OpenForReadingNoLink, check
 * the descriptor with StatusOfFile and then read with ReadAt; the check then concerns the very
 * file that was opened, even if the path has since been given to another.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/windows_errno.h"
#else
#include <unistd.h>
#endif

namespace vesk::platform {

#ifdef _WIN32

namespace {

// 100-nanosecond ticks between 1601 (the file time epoch) and 1970.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;

bool status_of_handle(HANDLE h, FileStatus& out) {
  // These succeed as kOther with zero size and times, leaving the caller to decide by kind.
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a console, a pipe or a device
    out = FileStatus{};
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const FILETIME& t = info.ftLastWriteTime;
  std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpochTicks;
  out.mtime_ns = ticks * 100;
  // Rounds down, as tv_sec does, also before 1970: -1 tick gives -((1 + 9999999) / 10000000) = -1,
  // where plain division would give 0.
  out.mtime_seconds = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
  return true;
}

std::wstring wide_mode(const char* mode) {
  std::wstring out;
  for (; *mode; ++mode) out += static_cast<wchar_t>(*mode);
  return out;
}

}  // namespace

bool StatusOfPath(const std::filesystem::path& path, FileStatus& out) {
  // Directories open only with backup semantics; reading attributes needs no access to the content.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindowsError(GetLastError());
    return false;
  }
  bool ok = status_of_handle(h, out);
  CloseHandle(h);
  // status_of_handle does not set errno itself, so its failure gets a general code here.
  if (!ok) errno = EIO;
  return ok;
}

bool StatusOfFile(int fd, FileStatus& out) {
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && status_of_handle(h, out);
}

int OpenForReadingNoLink(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);  // the link itself was opened: refused
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  // On success the descriptor owns the handle and closing it closes both; on failure the handle
  // must be closed here or it leaks.
  if (fd < 0) CloseHandle(h);
  return fd;
}

long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  // The offset goes in as two 32-bit halves: 0x100000005 becomes OffsetHigh 1 and Offset 5.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and a larger request comes
  // back short.
  DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  // A positioned read at or past the end may fail with ERROR_HANDLE_EOF; it becomes 0, as pread
  // gives.
  if (!ReadFile(h, buffer, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), wide_mode(mode).c_str());
}

#else

namespace {

void fill(const struct stat& st, FileStatus& out) {
  out.kind = S_ISREG(st.st_mode) ? FileKind::kRegular : S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // tv_nsec counts forward even before 1970: -1 s and 999999900 ns give -100.
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

bool StatusOfPath(const std::filesystem::path& path, FileStatus& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, out);
  return true;
}

bool StatusOfFile(int fd, FileStatus& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, out);
  return true;
}

int OpenForReadingNoLink(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  ssize_t n;
  int interrupted = 0;
  // Retries only interruptions; the hundredth is returned as -1 with errno still EINTR.
  do {
    n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR && ++interrupted < 100);
  return n;
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif

}  // namespace vesk::platform
