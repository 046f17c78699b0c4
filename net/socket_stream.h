// net::Stream over a plain TCP socket that the stream owns: what a connection taken over from the HTTP
// server keeps once the server's connection loop, with its deadline, is gone.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "net/stream.h"
#include "platform/socket_try_send.h"

namespace vesk::net {

class SocketStream final : public Stream {
 public:
  explicit SocketStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  boost::asio::any_io_executor get_executor() override { return socket_.get_executor(); }
  boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer buf,
                                                boost::system::error_code& ec) override;
  bool can_wait_readable() const override { return true; }
  boost::asio::awaitable<void> wait_readable(boost::system::error_code& ec) override;
  void notify_readable(ReadableCallback done, void* context) override;
  boost::asio::awaitable<std::size_t> write(const std::vector<boost::asio::const_buffer>& bufs,
                                            boost::system::error_code& ec) override;
  bool can_write_now() const override { return platform::kCanTrySend; }
  std::size_t write_now(std::span<const boost::asio::const_buffer> bufs, boost::system::error_code& ec) override;
  void cancel() override;
  void close() override;
  bool is_tls() const override { return false; }
  std::string remote_address() const override;

 private:
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace vesk::net
