/*
 * Opens and creates files as descriptors or streams, with one implementation for Windows and one
 * for POSIX. The calls that take a text path go through open_file, which returns -1 on failure
 * with the reason in errno; the message is built from errno straight afterwards, before another
 * call can change it. A descriptor handed out belongs to the caller until CloseFile, while
 * CreateIfMissing closes its own.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/path_text.h"
#include "platform/windows_errno.h"
#else
#include <unistd.h>
#endif

namespace vesk::platform {
namespace {

// What happens to an existing file: kAppend keeps its content, kWrite empties it, kCreateOnly
// fails.
enum class Open { kAppend, kWrite, kCreateOnly };

#ifdef _WIN32

// Windows has no group or other bits: only the owner's write bit counts, as the read-only attribute.
// A file opened for appending gets a handle that may only append, so that the writes made through its
// handle (not the C library's emulation of append) land at the end too.
int open_file(const std::string& path, Open how, unsigned mode) {
  DWORD access = how == Open::kAppend ? FILE_APPEND_DATA : GENERIC_WRITE;
  DWORD disposition = how == Open::kAppend ? OPEN_ALWAYS : how == Open::kWrite ? CREATE_ALWAYS : CREATE_NEW;
  // Mode 0640 contains 0200 and gives a normal file; 0440 does not and gives a read-only one.
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(PathFromText(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Callers read errno on both systems, so the Windows error is translated into it.
    SetErrnoFromWindowsError(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (how == Open::kAppend ? _O_APPEND : 0));
  // On success the descriptor owns the handle and closing it closes both; only on failure is the
  // handle still ours to close.
  if (fd < 0) CloseHandle(h);
  return fd;
}

#else

int open_file(const std::string& path, Open how, unsigned mode) {
  int flags = how == Open::kAppend  ? O_WRONLY | O_APPEND | O_CREAT
              : how == Open::kWrite ? O_WRONLY | O_TRUNC | O_CREAT
                                    : O_WRONLY | O_CREAT | O_EXCL;
  int fd;
  int interrupted = 0;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR && ++interrupted < 100);
  return fd;
}

#endif

int open_reporting(const std::string& path, Open how, unsigned mode, std::string* error) {
  int fd = open_file(path, how, mode);
  if (fd < 0 && error) *error = "open " + path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace

int OpenForAppend(const std::string& path, unsigned mode, std::string* error) {
  return open_reporting(path, Open::kAppend, mode, error);
}

int OpenForWriting(const std::string& path, unsigned mode, std::string* error) {
  return open_reporting(path, Open::kWrite, mode, error);
}

bool CreateIfMissing(const std::string& path, unsigned mode, std::string* error) {
  int fd = open_file(path, Open::kCreateOnly, mode);
  if (fd >= 0) {
    CloseFile(fd);
    return true;
  }
  // Creation is exclusive, so of several concurrent callers one makes the file and the others
  // arrive here, leaving its content untouched.
  if (errno == EEXIST) return true;
  if (error) *error = "create " + path + ": " + std::strerror(errno);
  return false;
}

#ifdef _WIN32

std::FILE* CreateNewStream(const std::filesystem::path& path) {
  int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "wb");
  // Once _fdopen succeeds the stream owns the descriptor and fclose closes it; on failure it must
  // be closed here.
  if (!f) ::_close(fd);
  return f;
}

bool CanWrite(const std::filesystem::path& path) { return ::_waccess(path.c_str(), 2) == 0; }

void CloseFile(int fd) { ::_close(fd); }

#else

std::FILE* CreateNewStream(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wbx"); }

bool CanWrite(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

void CloseFile(int fd) { ::close(fd); }

#endif

}  // namespace vesk::platform
