// Starting another program for a test and ending it: the one place of the test helpers where POSIX and
// Windows processes differ (fork and exec, or CreateProcess).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::testing {

struct ChildOptions {
  std::string binary;                      // the program's path
  std::vector<std::string> args;           // after the program path
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::vector<std::string> unset_env;      // removed from the environment
  std::filesystem::path cwd;               // empty: the test's own
  // The standard streams, from and to files; an empty path keeps the test's own. The same file for
  // output and error takes both in the order they are written.
  std::filesystem::path stdin_file, stdout_file, stderr_file;
  int cpus = 0;  // above 0: the child runs on at most this many of the test's CPUs
};

class ChildProcess {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const ChildOptions& options);
  // Kills the process if it still runs, and waits for its end.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // The exit status once the process has ended (128 + the signal's number when a POSIX signal ended
  // it); nullopt while it runs.
  std::optional<int> Poll();
  // Waits until the process has ended, at most `limit`: its status as Poll gives it, nullopt after the
  // limit.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Sends a signal. On Windows an interrupt (SIGINT) is a Ctrl+Break to the child's console process
  // group, which the program's signal watch takes as "interrupt"; any other signal ends it at once
  // with 128 + the signal's number.
  void Signal(int sig);
  // Ends the process at once.
  void Kill();

 private:
  int pid_ = -1;
  std::optional<int> status_;
  void* handle_ = nullptr;  // Windows: the process handle
};

}  // namespace vesk::testing
