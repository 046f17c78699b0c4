// Shared by the end-to-end tests of the configuration file: starting the binary with a file in its
// working directory, free ports, raw sockets with bounded reads, and the printed route table.
#pragma once

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "server_process.h"

namespace vesk::testing {

namespace settings_e2e {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Options for a run in `cwd` that no configuration setting of the test's own environment can reach.
inline ProcessOptions Hermetic(const std::filesystem::path& cwd, std::vector<std::string> args = {}) {
  ProcessOptions o;
  o.cwd = cwd;
  o.args = std::move(args);
  o.unset_env = {"VESK_CONFIG_FILE", "VESK_CONFIG_PATH", "VESK_MODE", "VESK_DEBUG"};
  return o;
}

// A port that was free a moment ago on 127.0.0.1 (the system picks it, so parallel tests rarely meet).
inline int FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Holds a port taken on every interface, so that a server configured for it cannot listen.
struct PortHolder {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  int port = 0;
  PortHolder() {
    asio::ip::tcp::endpoint ep(asio::ip::tcp::v4(), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
  }
};

// Waits up to 50 ms for the socket to become readable (POLLIN) or writable (POLLOUT).
inline void WaitFor(asio::ip::tcp::socket& sock, short events) {
  pollfd p{sock.native_handle(), events, 0};
  ::poll(&p, 1, 50);
}

// A client connection whose reads never block longer than asked.
class Client {
 public:
  explicit Client(int port) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    sock_.non_blocking(true);
  }

  // Sends all of `bytes` within 10 s; false when the peer has closed or reset the connection.
  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      boost::system::error_code ec;
      done += sock_.write_some(asio::buffer(bytes.data() + done, bytes.size() - done), ec);
      if (ec == asio::error::would_block) {
        WaitFor(sock_, POLLOUT);
        continue;
      }
      if (ec) return false;
    }
    return done == bytes.size();
  }

  // Reads what arrives until the peer closes or `timeout` passes; `closed` tells which.
  std::string ReadFor(std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string out;
    if (closed) *closed = false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 65536> buf;
    while (std::chrono::steady_clock::now() < deadline) {
      boost::system::error_code ec;
      std::size_t n = sock_.read_some(asio::buffer(buf), ec);
      if (ec == asio::error::would_block) {
        WaitFor(sock_, POLLIN);
        continue;
      }
      if (ec) {
        if (closed) *closed = true;
        break;
      }
      out.append(buf.data(), n);
    }
    return out;
  }

  // Reads until one whole answer (header block and Content-Length body) has arrived, or `timeout`
  // passes, or the peer closes; then gives that answer (or whatever arrived).
  std::string ReadAnswer(std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 65536> buf;
    while (AnswerSize(pending_) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      boost::system::error_code ec;
      std::size_t n = sock_.read_some(asio::buffer(buf), ec);
      if (ec == asio::error::would_block) {
        WaitFor(sock_, POLLIN);
        continue;
      }
      if (ec) break;
      pending_.append(buf.data(), n);
    }
    std::size_t size = std::min(AnswerSize(pending_), pending_.size());
    std::string answer = pending_.substr(0, size);
    pending_.erase(0, size);
    return answer;
  }

  asio::ip::tcp::socket& socket() { return sock_; }

 private:
  // The size of the first whole answer in `s`, or npos while it is incomplete.
  static std::size_t AnswerSize(const std::string& s) {
    auto end = s.find("\r\n\r\n");
    if (end == std::string::npos) return std::string::npos;
    HttpResponse head = ParseResponse(s.substr(0, end + 4));
    std::size_t body = 0;
    if (auto cl = head.Header("Content-Length")) body = std::stoul(*cl);
    return s.size() < end + 4 + body ? std::string::npos : end + 4 + body;
  }

  asio::io_context io_;
  asio::ip::tcp::socket sock_{io_};
  std::string pending_;
};

// The printed route table: the title row and the data rows, each split into trimmed cells.
struct RouteTable {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines;  // every line of the table, rules included

  // The data row whose ROUTE cell is `route`, or nullopt.
  std::optional<std::vector<std::string>> Row(const std::string& route) const {
    for (std::size_t c = 0; c < titles.size(); ++c) {
      if (titles[c] != "ROUTE") continue;
      for (const auto& r : rows) {
        if (c < r.size() && r[c] == route) return r;
      }
    }
    return std::nullopt;
  }
  // The cell of `row` under `title`.
  std::string Cell(const std::vector<std::string>& row, const std::string& title) const {
    for (std::size_t c = 0; c < titles.size() && c < row.size(); ++c) {
      if (titles[c] == title) return row[c];
    }
    return {};
  }
};

inline std::string TrimCell(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    auto bar = line.find('|', start);
    cells.push_back(TrimCell(line.substr(start, bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return cells;
}

// Finds the table in `out`: the empty line, the title line holding "ADDRESS", rows and rules up to the
// next empty line. Nullopt when no table was printed.
inline std::optional<RouteTable> FindRouteTable(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    auto nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i - 1].empty() || lines[i].find(" ADDRESS ") == std::string::npos) continue;
    RouteTable t;
    t.titles = SplitCells(lines[i]);
    for (std::size_t j = i; j < lines.size() && !lines[j].empty(); ++j) {
      t.lines.push_back(lines[j]);
      if (j == i || lines[j].front() == '-') continue;
      t.rows.push_back(SplitCells(lines[j]));
    }
    return t;
  }
  return std::nullopt;
}

// Waits for the route table (it is the last line of start-up) and returns it.
inline std::optional<RouteTable> WaitForRouteTable(ServerProcess& p) {
  if (!p.WaitForOutput("/test/login")) return std::nullopt;
  // The row may still be being written: wait for the rule under it.
  for (int i = 0; i < 200; ++i) {
    auto t = FindRouteTable(p.Stdout());
    if (t && t->Row("/test/login") && !t->lines.empty() && t->lines.back().front() == '-') return t;
    std::this_thread::sleep_for(10ms);
  }
  return FindRouteTable(p.Stdout());
}

// Stops the server with an interrupt and waits for its end, so that all of its output is there.
inline std::optional<int> Interrupt(ServerProcess& p) {
  p.Signal(SIGINT);
  return p.Wait();
}


// Starts the binary with `node` as the server node of its configuration file, on a port of 127.0.0.1
// that the system chooses.
class ConfiguredServerTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& node) {
    dir_.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n" + node);
  }
  void Start(const std::string& node, bool wait_for_port = true) {
    WriteConfig(node);
    server_ = std::make_unique<ServerProcess>(Hermetic(dir_.path()));
    if (!wait_for_port) return;
    port_ = server_->WaitForPort();
    ASSERT_GT(port_, 0) << server_->Stdout();
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

}  // namespace settings_e2e
}  // namespace vesk::testing
