/*
 * Wraps the process-level calls that tests need, once over the Windows C runtime and once over
 * POSIX, with the preprocessor choosing the set. Signatures match on both sides, and where the
 * Windows half has nothing to call it gives a fixed answer such as false or 0. Pipe ends go from
 * MakePipe through WriteFd and ReadToEnd to Close as plain descriptors that the caller must close.
 */
#include "support/system.h"

#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesk::testing {

#ifdef _WIN32

void SetEnv(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable on Windows.
void UnsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

void UseZone(const char* tz) {
  // The C library takes the zone from TZ when tzset runs, so the variable has to be set first.
  SetEnv("TZ", tz);
  ::_tzset();
}

Pipe MakePipe() {
  int fds[2];
  // Binary mode keeps the runtime from translating line ends, so the bytes read equal the bytes
  // written.
  if (::_pipe(fds, 65536, _O_BINARY) != 0) return {};
  return {fds[0], fds[1]};
}

bool WriteFd(int fd, const std::string& bytes) {
  return ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
}

std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  int n;
  while ((n = ::_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void Close(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

bool RunningAsRoot() { return false; }

bool FileModesExist() { return false; }

unsigned FileMode(const std::filesystem::path&) { return 0; }

unsigned SetUmask(unsigned mask) { return static_cast<unsigned>(::_umask(static_cast<int>(mask))); }

bool MakeFifo(const std::filesystem::path&) { return false; }

bool SignalPid(int, int) { return false; }

bool PidAlive(int) { return false; }

#else

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void UseZone(const char* tz) {
  SetEnv("TZ", tz);
  ::tzset();
}

Pipe MakePipe() {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  return {fds[0], fds[1]};
}

bool WriteFd(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Blocks until end of file, which a pipe reports only once its write ends are closed; a read error
// also ends the loop.
std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool FileModesExist() { return true; }

unsigned FileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 0777;
}

unsigned SetUmask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// kill takes 0 and negative pids as process groups, hence the check.
bool SignalPid(int pid, int sig) { return pid > 0 && ::kill(pid, sig) == 0; }

// Signal 0 delivers nothing; it only tests whether the pid can be signalled.
bool PidAlive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

#endif

}  // namespace vesk::testing
