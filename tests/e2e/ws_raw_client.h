// A blocking raw-socket client on 127.0.0.1 for what no polite WebSocket client sends. Every read
// waits at most a few seconds, so a test never hangs on a silent server.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "tests/unit/ws_test_support.h"
#include "websocket/header_tokens.h"

namespace vesk::wstest {

struct HttpAnswer {
  std::string head;  // status line and headers, with the final empty line
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (websocket::EqualFold(k, name)) return v;
    }
    return std::nullopt;
  }
};

inline std::string HandshakeRequest(std::string_view host, std::vector<std::string> extra = {},
                                    std::string_view path = "/websocket/Websocket") {
  std::string r = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  bool has_connection = false;
  for (const auto& line : extra) has_connection |= line.starts_with("Connection:");
  if (!has_connection) r += "Connection: Upgrade\r\n";
  bool skip_defaults = false;
  for (const auto& line : extra) skip_defaults |= line == "--no-defaults";
  if (!skip_defaults) {
    r += "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  }
  for (const auto& line : extra) {
    if (line != "--no-defaults") r += line + "\r\n";
  }
  return r + "\r\n";
}

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int read_timeout_ms = 5000) : socket_(io_) {
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), port);
    socket_.connect(ep);
    timeval tv{read_timeout_ms / 1000, (read_timeout_ms % 1000) * 1000};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  }

  void Send(std::string_view bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
  }

  // The host:port the server listens on, as a Host header names it.
  static std::string Host(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

  // Sends a valid handshake and reads the answer head; true when it was the 101.
  bool Upgrade(std::uint16_t port) {
    Send(HandshakeRequest(Host(port)));
    auto a = ReadAnswer(/*with_body=*/false);
    return a && a->status == 101;
  }

  // An HTTP answer: head and, when `with_body`, as many body bytes as Content-Length says.
  std::optional<HttpAnswer> ReadAnswer(bool with_body = true) {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) return std::nullopt;
    }
    HttpAnswer a;
    a.head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    std::string_view head(a.head);
    std::size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    if (status_line.size() >= 12) a.status = std::stoi(std::string(status_line.substr(9, 3)));
    head.remove_prefix(line_end + 2);
    while (head.size() > 2) {
      line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      std::size_t colon = line.find(':');
      std::string value(line.substr(colon + 1));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      a.headers.emplace_back(std::string(line.substr(0, colon)), value);
      head.remove_prefix(line_end + 2);
    }
    if (with_body) {
      std::size_t length = 0;
      if (auto cl = a.Header("Content-Length")) length = std::stoul(*cl);
      while (pending_.size() < length) {
        if (!ReadMore()) return std::nullopt;
      }
      a.body = pending_.substr(0, length);
      pending_.erase(0, length);
    }
    return a;
  }

  // The next frame the server sends, or nullopt when the connection ends or stays silent.
  std::optional<ServerFrame> ReadFrame() {
    for (;;) {
      auto frames = ParseFirstFrame();
      if (frames) return frames;
      if (!ReadMore()) return std::nullopt;
    }
  }

  // True when the server ends the connection (end of stream or reset) before the read time-out,
  // discarding whatever comes before.
  bool ReadUntilClosed(std::string* rest = nullptr) {
    for (;;) {
      char buf[4096];
      boost::system::error_code ec;
      std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) {
        if (rest) *rest = pending_;
        return true;
      }
      if (ec) return false;  // the time-out
      pending_.append(buf, n);
    }
  }

  // Fixes the kernel's receive buffer at about `size` bytes (no growth), so that a client that stops
  // reading holds up the server after a known amount.
  void SetReceiveBuffer(int size) {
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Everything received but not yet taken.
  const std::string& pending() const { return pending_; }

  // Drops the TCP connection without a close frame.
  void Drop() {
    boost::system::error_code ec;
    socket_.close(ec);
  }
  // Sends a reset instead of an orderly end.
  void Reset() {
    boost::system::error_code ec;
    socket_.set_option(boost::asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
  }

 private:
  bool ReadMore() {
    char buf[65536];
    boost::system::error_code ec;
    std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
    if (ec) return false;
    pending_.append(buf, n);
    return true;
  }

  std::optional<ServerFrame> ParseFirstFrame() {
    if (pending_.size() < 2) return std::nullopt;
    std::uint64_t n = static_cast<std::uint8_t>(pending_[1]) & 0x7f;
    std::size_t header = 2;
    if (n == 126) header = 4;
    if (n == 127) header = 10;
    if (static_cast<std::uint8_t>(pending_[1]) & 0x80) header += 4;
    if (pending_.size() < header) return std::nullopt;
    if (n >= 126) {
      std::size_t ext = n == 126 ? 2 : 8;
      n = 0;
      for (std::size_t i = 0; i < ext; ++i) n = n << 8 | static_cast<std::uint8_t>(pending_[2 + i]);
    }
    if (pending_.size() < header + n) return std::nullopt;
    auto frames = ParseServerFrames(std::string_view(pending_).substr(0, header + n));
    pending_.erase(0, header + n);
    return frames->front();
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string pending_;
};

}  // namespace vesk::wstest
