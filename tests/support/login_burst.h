// Shared by the tests of login bursts: many logins in flight at once on their own connections, each
// answer taken as it arrives, and a vesk binary limited to two hashing workers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "support/http_client.h"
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

// Asks the server to close the connection after its answer unless `keep_alive`.
inline std::string LoginRequest(const std::string& email, const std::string& password, bool keep_alive = false) {
  return "GET /test/login?email=" + email + "&password=" + password + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

// One connection per request; every request is written before any answer is read. An answer has
// arrived when its head and its Content-Length of body are there; the connection closes after it
// when the request asks for that, possibly later, once the server has logged the request.
class Burst {
 public:
  struct Answer {
    std::string bytes;
    bool closed = false;
    std::optional<Clock::time_point> arrived;  // when the whole answer was there, by its Content-Length
  };

  Burst(int port, const std::vector<std::string>& requests) : answers_(requests.size()) {
    namespace asio = boost::asio;
    for (const std::string& request : requests) {
      auto& s = sockets_.emplace_back(std::make_unique<asio::ip::tcp::socket>(io_));
      boost::system::error_code ec;
      s->connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(asio::write(*s, asio::buffer(request), ec), request.size()) << ec.message();
      s->non_blocking(true, ec);
    }
  }
  Burst(const Burst&) = delete;
  Burst& operator=(const Burst&) = delete;

  // Reads whatever has arrived until `count` connections in all have closed or `limit` has passed.
  void ReadUntilClosed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (closed() < count && Clock::now() < deadline) {
      std::vector<boost::asio::ip::tcp::socket*> open;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (answers_[i].closed) continue;
        open.push_back(sockets_[i].get());
        index.push_back(i);
      }
      std::vector<bool> ready = WaitReadable(open, std::chrono::milliseconds(100));
      for (std::size_t k = 0; k < open.size(); ++k) {
        if (!ready[k]) continue;
        Answer& a = answers_[index[k]];
        char buf[4096];
        boost::system::error_code ec;
        std::size_t n = open[k]->read_some(boost::asio::buffer(buf), ec);
        if (!ec) {
          a.bytes.append(buf, n);
          if (!a.arrived && Complete(a.bytes)) a.arrived = Clock::now();
        } else if (ec != boost::asio::error::would_block && ec != boost::asio::error::interrupted) {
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
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<Answer> answers_;
};

// Starts vesk on at most four CPUs, which gives it two hashing workers (half the CPUs, at least two).
inline std::unique_ptr<ServerProcess> StartWithTwoWorkers(ProcessOptions options) {
  options.cpus = 4;
  return std::make_unique<ServerProcess>(std::move(options));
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
