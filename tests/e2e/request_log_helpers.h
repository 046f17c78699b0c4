// Shared by the request-log end-to-end tests: a server started from a config.yaml server node in its own
// directory, with one known user, and bounded waits for log lines on the console or in files.
#pragma once

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_process.h"

namespace vesk::testing {

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of `text` that contain `needle`.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Polls `read` (ten seconds at most) until it holds at least `count` lines containing `needle`; gives
// what it read last.
inline std::string WaitForLines(const std::function<std::string()>& read, const std::string& needle,
                                std::size_t count = 1) {
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    text = read();
    if (LinesWith(text, needle).size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

// Regex text that matches `s` literally.
inline std::string Literal(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

// The time and trace id that start every request-log entry of the request with trace id `trace`.
inline std::string EntryStart(const std::string& trace) {
  return R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \{)" + trace + R"(\} )";
}

inline bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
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
    return WaitForLines([&] { return ReadWholeFile(file); }, needle, count);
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
