// Shared by the tests of login bursts: many logins in flight at once on their own connections, each
// answer taken as it arrives, and a vesk binary limited to two hashing workers.
#pragma once

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing::burst {

using Clock = std::chrono::steady_clock;

// The answer to a wrong password; the login test pins the same bytes.
inline const std::string kRejectedBody = R"({"code":61,"message":"invalid email or password","data":null})";
inline const std::string kBusyBody = R"({"code":1001,"message":"login service busy, try again later","data":null})";

// True when `bytes` hold a whole answer head and as much body as its Content-Length says.
inline bool Complete(const std::string& bytes) {
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  auto length = ParseResponse(bytes).Header("Content-Length");
  return length && bytes.size() - (end + 4) >= std::stoul(*length);
}

inline std::string LoginRequest(const std::string& email, const std::string& password) {
  return "GET /test/login?email=" + email + "&password=" + password +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// One connection per request; every request is written before any answer is read. An answer has
// arrived when its head and its Content-Length of body are there; the connection closes after it
// (the requests ask for that), possibly later, once the server has logged the request.
class Burst {
 public:
  struct Answer {
    std::string bytes;
    bool closed = false;
    std::optional<Clock::time_point> arrived;  // when the whole answer was there, by its Content-Length
  };

  Burst(int port, const std::vector<std::string>& requests) : answers_(requests.size()) {
    for (const std::string& request : requests) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<unsigned short>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
      EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      fds_.push_back(fd);
    }
  }
  ~Burst() {
    for (int fd : fds_) ::close(fd);
  }
  Burst(const Burst&) = delete;
  Burst& operator=(const Burst&) = delete;

  // Reads whatever has arrived until `count` connections in all have closed or `limit` has passed.
  void ReadUntilClosed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (closed() < count && Clock::now() < deadline) {
      std::vector<pollfd> polled;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (answers_[i].closed) continue;
        polled.push_back({fds_[i], POLLIN, 0});
        index.push_back(i);
      }
      if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
      for (std::size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents == 0) continue;
        Answer& a = answers_[index[k]];
        char buf[4096];
        ssize_t n = ::recv(fds_[index[k]], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          a.bytes.append(buf, static_cast<std::size_t>(n));
          if (!a.arrived && Complete(a.bytes)) a.arrived = Clock::now();
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          a.closed = true;
        }
      }
    }
  }

  std::size_t closed() const {
    std::size_t n = 0;
    for (const Answer& a : answers_) n += a.closed ? 1 : 0;
    return n;
  }
  const std::vector<Answer>& answers() const { return answers_; }

 private:
  std::vector<int> fds_;
  std::vector<Answer> answers_;
};

// The test process's usable CPUs, at most `most` of them.
inline cpu_set_t SomeCpus(int most) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < most; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  return some;
}

// Starts vesk on at most four CPUs, which gives it two hashing workers (half the CPUs, at least two).
// The child inherits the affinity of the thread that starts it; the test's own is put back at once.
inline std::unique_ptr<ServerProcess> StartWithTwoWorkers(ProcessOptions options) {
  cpu_set_t own;
  CPU_ZERO(&own);
  sched_getaffinity(0, sizeof own, &own);
  cpu_set_t four = SomeCpus(4);
  sched_setaffinity(0, sizeof four, &four);
  auto server = std::make_unique<ServerProcess>(std::move(options));
  sched_setaffinity(0, sizeof own, &own);
  return server;
}

// A user whose hash has the default (interactive) cost, so that each check takes real time.
inline void AddCostlyUser(const std::filesystem::path& database, const std::string& email,
                          const std::string& password) {
  ProcessOptions o;
  o.binary = VESK_USERS_BINARY;
  o.args = {"add", email, "--database", database.string()};
  o.stdin_text = password + "\n";
  RunResult r = RunToEnd(o);
  ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace vesk::testing::burst
