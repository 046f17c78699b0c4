#include "support/redis_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "support/find_program.h"
#include "support/ports.h"
#include "support/wait.h"

namespace vesk::testing {

namespace asio = boost::asio;

std::string RedisCommand(int port, const std::string& line) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::streambuf reply;
  std::string first;
  socket.async_connect(
      {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, [&](boost::system::error_code ec) {
        if (ec) return;
        asio::async_write(socket, asio::buffer(line + "\r\n"), [&](boost::system::error_code wec, std::size_t) {
          if (wec) return;
          asio::async_read_until(socket, reply, "\r\n", [&](boost::system::error_code rec, std::size_t n) {
            if (rec) return;
            first.assign(asio::buffers_begin(reply.data()), asio::buffers_begin(reply.data()) + n - 2);
          });
        });
      });
  io.run_for(std::chrono::seconds(2));
  return first;
}

RedisServer::RedisServer(std::optional<std::string> password, bool start_now)
    : port_(FreePort()), password_(std::move(password)) {
  if (start_now) Start();
}

RedisServer::~RedisServer() { Stop(); }

std::string RedisServer::url() const {
  return "redis://" + (password_ ? ":" + *password_ + "@" : std::string()) + "127.0.0.1:" + std::to_string(port_);
}

void RedisServer::Start() {
  std::optional<std::string> binary = FindOnPath("redis-server");
  if (!binary) throw std::runtime_error("redis-server is not installed (scripts/install-deps.sh --test)");
  std::vector<std::string> args = {"--port",       std::to_string(port_),
                                   "--bind",       "127.0.0.1",
                                   "--dir",        dir_.str(),
                                   "--save",       "",
                                   "--appendonly", "no",
                                   "--daemonize",  "no",
                                   "--logfile",    dir_ / "redis.log",
                                   "--databases",  "4"};
  if (password_) {
    args.push_back("--requirepass");
    args.push_back(*password_);
  }
  child_ = std::make_unique<ChildProcess>(ChildOptions{.binary = *binary, .args = args, .cwd = dir_.path()});
  const std::string ping = password_ ? "AUTH " + *password_ : "PING";
  const bool ready = WaitFor([&] { return !RedisCommand(port_, ping).empty() || child_->Poll().has_value(); },
                             std::chrono::seconds(10));
  if (!ready || child_->Poll()) throw std::runtime_error("redis-server did not start on port " + std::to_string(port_));
}

void RedisServer::Stop() {
  if (!child_) return;
  child_->Signal(SIGTERM);  // SIGTERM: a clean end, without saving (no save points)
  if (!child_->Wait(std::chrono::seconds(10))) child_->Kill();
  child_.reset();
}

}  // namespace vesk::testing
