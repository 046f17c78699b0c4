// A bare TCP front end for the chat, for testing the WebSocket layer with real clients before and
// apart from the HTTP server: it reads one request head with Beast and hands it to the chat service,
// exactly as the HTTP layer does (direct writes, take-over with the count of bytes read past the head).
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>

#include "internal/service/websocket_service.h"
#include "net/stream.h"
#include "websocket/upgrade.h"

namespace vesk::wstest {

namespace loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

class SocketStream final : public net::Stream {
 public:
  explicit SocketStream(tcp::socket& s) : s_(s) {}
  asio::any_io_executor get_executor() override { return s_.get_executor(); }
  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buf, error_code& ec) override {
    co_return co_await s_.async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
  }
  asio::awaitable<std::size_t> write(const std::vector<asio::const_buffer>& bufs, error_code& ec) override {
    co_return co_await asio::async_write(s_, bufs, asio::redirect_error(asio::use_awaitable, ec));
  }
  void cancel() override {
    error_code ignored;
    s_.cancel(ignored);
  }
  void close() override {
    error_code ignored;
    s_.shutdown(tcp::socket::shutdown_both, ignored);
    s_.close(ignored);
  }
  bool is_tls() const override { return false; }
  std::string remote_address() const override { return "127.0.0.1"; }

 private:
  tcp::socket& s_;
};

class Request final : public websocket::UpgradeRequest {
 public:
  Request(const beast::http::request_header<>& h, tcp::socket& s, SocketStream& stream, beast::flat_buffer& buf)
      : header_(h), socket_(s), stream_(stream), buf_(buf) {}
  const beast::http::request_header<>& header() const override { return header_; }
  asio::awaitable<error_code> WriteDirect(std::string bytes) override {
    error_code ec;
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }
  TakeOver Hijack() override { return TakeOver{&stream_, buf_.size(), nullptr}; }

 private:
  const beast::http::request_header<>& header_;
  tcp::socket& socket_;
  SocketStream& stream_;
  beast::flat_buffer& buf_;
};

}  // namespace loopback

class LoopbackServer {
 public:
  explicit LoopbackServer(int threads = 2)
      : acceptor_(io_, loopback::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    boost::asio::co_spawn(io_, Accept(), boost::asio::detached);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // Closes every connection still open and waits (bounded) for its session to end before stopping:
  // destroying the io_context under a running session would destroy its frames in any order.
  ~LoopbackServer() {
    {
      std::lock_guard g(m_);
      for (loopback::tcp::socket* s : open_) {
        // Runs on the session's strand, so the session cannot end half-way through this.
        boost::asio::post(s->get_executor(), [this, s] {
          std::lock_guard g2(m_);
          if (!open_.contains(s)) return;
          loopback::error_code ignored;
          s->close(ignored);
        });
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ended_ < started_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/websocket/Websocket"; }
  service::ChatHub& hub() { return hub_; }
  int sessions_ended() const { return ended_; }

 private:
  boost::asio::awaitable<void> Accept() {
    for (;;) {
      loopback::tcp::socket s = co_await acceptor_.async_accept(boost::asio::make_strand(io_), boost::asio::use_awaitable);
      auto ex = s.get_executor();
      ++started_;
      boost::asio::co_spawn(ex, Session(std::move(s)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> Session(loopback::tcp::socket s) {
    {
      std::lock_guard g(m_);
      open_.insert(&s);
    }
    boost::beast::flat_buffer buf;
    boost::beast::http::request<boost::beast::http::empty_body> req;
    loopback::error_code ec;
    co_await boost::beast::http::async_read(s, buf, req, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (!ec) {
      loopback::SocketStream stream(s);
      loopback::Request upgrade(req.base(), s, stream, buf);
      co_await service::WebsocketService::Serve(upgrade, hub_);
    }
    s.shutdown(loopback::tcp::socket::shutdown_send, ec);
    s.close(ec);
    {
      std::lock_guard g(m_);
      open_.erase(&s);
    }
    ++ended_;
  }

  boost::asio::io_context io_;
  loopback::tcp::acceptor acceptor_;
  service::ChatHub hub_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::set<loopback::tcp::socket*> open_;  // guarded by m_
  std::atomic<int> started_{0};
  std::atomic<int> ended_{0};
};

}  // namespace vesk::wstest
