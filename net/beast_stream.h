// net::Stream over a plain TCP socket, over Beast's TCP stream and over TLS on top of it.
#pragma once

#include <type_traits>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net/stream.h"
#include "platform/socket_try_send.h"

namespace vesk::net {

using TcpStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// The bare socket: what the HTTP server serves a plain TCP connection on, its time limits kept by the
// connection itself rather than by a timer per operation.
using PlainSocket = boost::asio::ip::tcp::socket;

inline TcpStream& lowest_layer(TcpStream& s) { return s; }
inline TcpStream& lowest_layer(TlsStream& s) { return s.next_layer(); }

// The socket under each of the streams.
inline PlainSocket& socket_of(PlainSocket& s) { return s; }
inline PlainSocket& socket_of(TcpStream& s) { return s.socket(); }
inline PlainSocket& socket_of(TlsStream& s) { return s.next_layer().socket(); }

// Whether `S` is plain TCP (its socket may be read, waited on and written directly).
template <class S>
inline constexpr bool kIsPlainTcp = std::is_same_v<S, PlainSocket> || std::is_same_v<S, TcpStream>;

// Wraps a stream that someone else owns; it must outlive this object.
template <class S>
class StreamRef final : public Stream {
 public:
  explicit StreamRef(S& s) : s_(s) {}

  boost::asio::any_io_executor get_executor() override { return s_.get_executor(); }
  boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer buf,
                                                boost::system::error_code& ec) override;
  bool can_wait_readable() const override { return kIsPlainTcp<S>; }
  boost::asio::awaitable<void> wait_readable(boost::system::error_code& ec) override;
  boost::asio::awaitable<std::size_t> write(const std::vector<boost::asio::const_buffer>& bufs,
                                            boost::system::error_code& ec) override;
  bool can_write_now() const override { return kIsPlainTcp<S> && platform::kCanTrySend; }
  std::size_t write_now(std::span<const boost::asio::const_buffer> bufs, boost::system::error_code& ec) override;
  void cancel() override { socket_of(s_).cancel(ec_ignored_); }
  void close() override;
  bool is_tls() const override { return std::is_same_v<S, TlsStream>; }
  std::string remote_address() const override;

 private:
  S& s_;
  boost::system::error_code ec_ignored_;
};

extern template class StreamRef<PlainSocket>;
extern template class StreamRef<TcpStream>;
extern template class StreamRef<TlsStream>;

}  // namespace vesk::net
