// Starts the real vesk binary for end-to-end tests, in a temporary working directory, and talks to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::testing {

// A fresh temporary directory, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory (parents created).
  std::filesystem::path Write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

struct ProcessOptions {
  std::string binary;                         // default: the vesk binary
  std::vector<std::string> args;              // after the program path
  std::map<std::string, std::string> env;     // added to (or replacing in) the test's environment
  std::vector<std::string> unset_env;         // removed from the environment
  std::filesystem::path cwd;                  // default: a temporary directory owned by the process
  std::string stdin_text;                     // written to standard input, then closed
};

class ServerProcess {
 public:
  explicit ServerProcess(ProcessOptions opts = {});
  ~ServerProcess();  // kills the process (by its pid) if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& cwd() const { return cwd_; }

  // Waits until standard output holds `text`; false after the timeout or when the process ended.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the first listening line and returns its port (0 on failure).
  int WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // All ports of listening lines seen so far.
  std::vector<int> Ports() const;

  // Waits for the process to end; nullopt after the timeout. The exit status, or 128+signal.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int sig);

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path cwd_;
  std::filesystem::path out_path_, err_path_;
  std::unique_ptr<TempDir> owned_dir_;
  std::unique_ptr<TempDir> io_dir_;
};

// Runs a command to its end and gives its exit status and output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunToEnd(ProcessOptions opts, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sends raw bytes to 127.0.0.1:port and reads the answer until the peer closes or `timeout` passes.
std::string RawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A parsed HTTP answer.
struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;
  // The first value of a header (case-insensitive), or nullopt.
  std::optional<std::string> Header(const std::string& name) const;
};

// One request on a fresh connection ("Connection: close" added unless `keep` is true).
HttpResponse HttpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         const std::string& body = {});
HttpResponse ParseResponse(const std::string& raw);

// Creates a user in a credential database with the cheapest hash cost (through vesk-users).
void AddUser(const std::filesystem::path& database, const std::string& email, const std::string& password);

}  // namespace vesk::testing
