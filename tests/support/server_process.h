// Starts the real vesk binary for end-to-end tests, in a temporary working directory, and talks to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace vesk::testing {

struct ProcessOptions {
  std::string binary;                      // default: the vesk binary
  std::vector<std::string> args;           // after the program path
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::vector<std::string> unset_env;      // removed from the environment
  std::filesystem::path cwd;               // default: a temporary directory owned by the process
  std::string stdin_text;                  // written to standard input, then closed
  int cpus = 0;                            // above 0: the program runs on at most this many CPUs
};

class ServerProcess {
 public:
  explicit ServerProcess(ProcessOptions opts = {});
  ~ServerProcess();  // kills the process (by its pid) if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int pid() const;
  const std::filesystem::path& cwd() const { return cwd_; }

  // Waits until standard output holds `text`; false after the timeout or when the process ended.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the first listening line and returns its port (0 on failure).
  int WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // All ports of listening lines seen so far.
  std::vector<int> Ports() const;

  // Waits for the process to end; nullopt after the timeout. The exit status, or 128+signal.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends a signal (on Windows as child_process.h tells).
  void Signal(int sig);
  // Waits until the process handles `sig` itself (its shutdown signal watch begins only after the
  // start-up, and a signal before then ends it by default); false after the timeout or once the process
  // has ended. Where the system does not show a process's handled signals (outside Linux), true at once.
  bool WaitUntilHandling(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the process at once (SIGKILL).
  void Kill();

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  std::filesystem::path cwd_;
  std::filesystem::path out_path_, err_path_;
  std::unique_ptr<TempDir> owned_dir_;
  std::unique_ptr<TempDir> io_dir_;
  std::unique_ptr<ChildProcess> child_;  // last: ended before its directories are removed
};

// Runs a command to its end and gives its exit status and output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunToEnd(ProcessOptions opts, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Options for a run in `cwd` that no configuration setting of the test's own environment can reach.
ProcessOptions Hermetic(const std::filesystem::path& cwd, std::vector<std::string> args = {});

// Stops the process with an interrupt once it handles one (after its start-up) and waits for its end,
// so that all of its output is there; nullopt when it does not end.
std::optional<int> Interrupt(ServerProcess& p);

// Creates a user in a credential database with the cheapest hash cost (through vesk-users).
void AddUser(const std::filesystem::path& database, const std::string& email, const std::string& password);

}  // namespace vesk::testing
