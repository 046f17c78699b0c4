// The request-log end-to-end tests' server: started from a config.yaml server node in its own
// directory, with one known user, and bounded waits for log lines on the console or in files.
#pragma once

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/http_client.h"
#include "support/lines.h"
#include "support/server_process.h"
#include "support/wait.h"

namespace vesk::testing {

// The time and trace id that start every request-log entry of the request with trace id `trace`.
inline std::string EntryStart(const std::string& trace) {
  return R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \{)" + trace + R"(\} )";
}

// A server whose config.yaml holds `server_lines` (each "key: value", indented for the server node).
// The user "user" with the password "pw" can log in.
class LoggedServer {
 public:
  explicit LoggedServer(const std::vector<std::string>& server_lines, ProcessOptions opts = {}) {
    AddUser(dir_.path() / "users.db", "user", "pw");
    std::string config = "server:\n  address: \"127.0.0.1:0\"\n";
    for (const std::string& line : server_lines) config += "  " + line + "\n";
    dir_.Write("config.yaml", config);
    opts.cwd = dir_.path();
    process_ = std::make_unique<ServerProcess>(std::move(opts));
  }

  // Waits for the listening line; 0 when none came.
  int WaitForPort() { return port_ = process_->WaitForPort(); }
  // Without an INFO listening line: the port from the route table.
  int WaitForPortInRouteTable() {
    static const std::regex row(R"(127\.0\.0\.1:(\d+) +\| GET)");
    std::string out = WaitForLines([&] { return process_->Stdout(); }, "| GET");
    std::smatch m;
    port_ = std::regex_search(out, m, row) ? std::stoi(m[1]) : 0;
    return port_;
  }

  HttpResponse Get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return HttpRequest(port_, "GET", target, headers);
  }
  // The trace id of an answer, which every log entry of its request carries.
  static std::string TraceOf(const HttpResponse& r) { return r.Header("Trace-Id").value_or("<no trace id>"); }

  std::string Stdout() const { return process_->Stdout(); }
  std::string WaitForStdoutLines(const std::string& needle, std::size_t count = 1) const {
    return WaitForLines([&] { return process_->Stdout(); }, needle, count);
  }
  std::string WaitForFileLines(const std::filesystem::path& file, const std::string& needle,
                               std::size_t count = 1) const {
    return WaitForLines([&] { return ReadFile(file); }, needle, count);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  int port() const { return port_; }
  ServerProcess& process() { return *process_; }

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> process_;
  int port_ = 0;
};

}  // namespace vesk::testing
