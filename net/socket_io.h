// The operations of a plain TCP socket that net::Stream's implementations share.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/socket_try_send.h"

namespace vesk::net::socket_io {

// Not coroutines: the operation's awaitable is handed out as it is, so that a connection waiting for
// bytes holds no frame here. The error code is set when the operation completes.
inline boost::asio::awaitable<std::size_t> ReadSome(boost::asio::ip::tcp::socket& s, boost::asio::mutable_buffer buf,
                                                    boost::system::error_code& ec) {
  return s.async_read_some(buf, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}
inline boost::asio::awaitable<void> WaitReadable(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec) {
  return s.async_wait(boost::asio::socket_base::wait_read, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

// Only the descriptor is read here; the socket object stays its executor's.
inline std::size_t WriteNow(boost::asio::ip::tcp::socket& s, std::span<const boost::asio::const_buffer> bufs,
                            boost::system::error_code& ec) {
  if constexpr (platform::kCanTrySend) {
    return platform::TrySend(static_cast<platform::NativeSocket>(s.native_handle()), bufs, ec);
  } else {
    ec = boost::asio::error::operation_not_supported;
    return 0;
  }
}

inline void Close(boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ignored;
  s.shutdown(boost::asio::socket_base::shutdown_both, ignored);
  s.close(ignored);
}

// "address:port" of the peer, empty when the socket has none.
inline std::string RemoteAddress(const boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace vesk::net::socket_io
