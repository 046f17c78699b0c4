// The chat end to end: a fresh vesk process per test, its chat lines on standard error, and the
// third-party client scenarios of ws/clients.py.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server_process.h"
#include "tests/e2e/ws_raw_client.h"

namespace vesk::wstest {

// A short text frame as the server sends it.
inline std::string ServerText(std::string_view payload) {
  std::string f{static_cast<char>(0x81), static_cast<char>(payload.size())};
  return f.append(payload);
}

// The lines of the standard line logger: "YYYY/MM/DD HH:MM:SS " and the text.
inline int CountChatLines(const std::string& log, const std::string& text) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  int n = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, prefix) && line.substr(m.length()) == text) ++n;
  }
  return n;
}

class ChatServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::ServerProcess>();
    port_ = static_cast<std::uint16_t>(server_->WaitForPort());
    ASSERT_GT(port_, 0) << server_->Stdout() << server_->Stderr();
  }
  void TearDown() override {
    if (server_) server_->Signal(SIGKILL);
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/websocket/Websocket"; }
  std::string Stderr() const { return server_->Stderr(); }

  // Waits (bounded) until standard error holds `count` chat lines with `text`.
  bool WaitForLine(const std::string& text, int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (CountChatLines(Stderr(), text) < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<testing::ServerProcess> server_;
  std::uint16_t port_ = 0;
};

struct ClientRun {
  int status = -1;
  std::string output;
};

// Runs one scenario of ws/clients.py (Python's websockets package) against `url`.
inline ClientRun RunThirdPartyClient(const std::string& scenario, const std::string& url) {
  // The Debian interpreter, which has the package; the python3 on PATH may be another one.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string cmd = python + " " VESK_TESTS_DIR "/e2e/ws/clients.py " + scenario + " " + url + " 2>&1";
  ClientRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace vesk::wstest
