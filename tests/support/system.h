// What a test needs of its own process that POSIX and Windows spell differently: environment
// variables, pipes, whether it runs with full privileges. (Starting programs: child_process.h.)
#pragma once

#include <filesystem>
#include <string>

namespace vesk::testing {

// Sets, or removes, an environment variable of the test process.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Local time is UTC unless a test asks for another POSIX zone ("XYZ-05:30" is UTC+05:30).
void UseZone(const char* tz = "UTC0");

// A pipe's two descriptors; an end given to Close is -1 afterwards.
struct Pipe {
  int read = -1;
  int write = -1;
};
// A new pipe; both ends -1 when the system has none to give.
Pipe MakePipe();
// Writes all of `bytes` to the descriptor; false when it takes less.
bool WriteFd(int fd, const std::string& bytes);
// Reads the descriptor until its end.
std::string ReadToEnd(int fd);
void Close(int& fd);

// Whether the test runs as root (file permissions do not hold it back). Never on Windows.
bool RunningAsRoot();

// POSIX permission bits, for the tests of the modes that files are created with. Windows files have
// none (only a read-only attribute): there FileModesExist() is false and such tests skip.
bool FileModesExist();
// The permission bits (mode & 0777) of `path`; 0 when it cannot be examined.
unsigned FileMode(const std::filesystem::path& path);
// Sets the process's umask, giving the one before.
unsigned SetUmask(unsigned mask);

// Signals a process that is not the test's child (a server that made itself a daemon), by its pid;
// false when there is no such process. On Windows there is none.
bool SignalPid(int pid, int sig);
// Whether a process with this pid exists.
bool PidAlive(int pid);

// Makes a named pipe at `path` (mkfifo); false where the file system has none (Windows).
bool MakeFifo(const std::filesystem::path& path);

}  // namespace vesk::testing
