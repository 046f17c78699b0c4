#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vesk::platform {
namespace {

#ifdef _WIN32
// Windows has no group or other bits: the owner's read and write bits are all there is.
int open_file(const std::string& path, int flags, unsigned mode) {
  int pmode = ((mode & 0400) ? _S_IREAD : 0) | ((mode & 0200) ? _S_IWRITE : 0);
  return ::_open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode);
}
constexpr int kAppend = _O_WRONLY | _O_APPEND | _O_CREAT;
constexpr int kWrite = _O_WRONLY | _O_TRUNC | _O_CREAT;
constexpr int kCreateOnly = _O_WRONLY | _O_CREAT | _O_EXCL;
#else
int open_file(const std::string& path, int flags, unsigned mode) {
  int fd;
  int interrupted = 0;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR && ++interrupted < 100);
  return fd;
}
constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
constexpr int kWrite = O_WRONLY | O_TRUNC | O_CREAT;
constexpr int kCreateOnly = O_WRONLY | O_CREAT | O_EXCL;
#endif

int open_reporting(const std::string& path, int flags, unsigned mode, std::string* error) {
  int fd = open_file(path, flags, mode);
  if (fd < 0 && error) *error = "open " + path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace

int OpenForAppend(const std::string& path, unsigned mode, std::string* error) {
  return open_reporting(path, kAppend, mode, error);
}

int OpenForWriting(const std::string& path, unsigned mode, std::string* error) {
  return open_reporting(path, kWrite, mode, error);
}

bool CreateIfMissing(const std::string& path, unsigned mode, std::string* error) {
  int fd = open_file(path, kCreateOnly, mode);
  if (fd >= 0) {
    CloseFile(fd);
    return true;
  }
  if (errno == EEXIST) return true;
  if (error) *error = "create " + path + ": " + std::strerror(errno);
  return false;
}

void CloseFile(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace vesk::platform
