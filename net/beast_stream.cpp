#include "net/beast_stream.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "net/socket_io.h"

namespace vesk::net {

namespace asio = boost::asio;

// Not a coroutine of its own: the operation's awaitable is handed out as it is, so that a connection
// waiting for bytes holds no frame here. The error code is set when the read completes.
template <class S>
asio::awaitable<std::size_t> StreamRef<S>::read_some(asio::mutable_buffer buf, boost::system::error_code& ec) {
  if constexpr (kIsPlainTcp<S>) {
    // Straight on the socket: the connection is read through here only after the HTTP server has
    // cleared its time limits, and the socket's own operation is smaller than the timed stream's.
    return socket_io::ReadSome(socket_of(s_), buf, ec);
  } else {
    return s_.async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Not a coroutine either, for the same reason.
template <class S>
asio::awaitable<void> StreamRef<S>::wait_readable(boost::system::error_code& ec) {
  if constexpr (kIsPlainTcp<S>) {
    return socket_io::WaitReadable(socket_of(s_), ec);
  } else {
    return Stream::wait_readable(ec);
  }
}

template <class S>
asio::awaitable<std::size_t> StreamRef<S>::write(const std::vector<asio::const_buffer>& bufs,
                                                 boost::system::error_code& ec) {
  ec = {};
  std::size_t n = co_await asio::async_write(s_, bufs, asio::redirect_error(asio::use_awaitable, ec));
  co_return n;
}

template <class S>
std::size_t StreamRef<S>::write_now(std::span<const asio::const_buffer> bufs, boost::system::error_code& ec) {
  if constexpr (kIsPlainTcp<S>) {
    return socket_io::WriteNow(socket_of(s_), bufs, ec);
  } else {
    ec = asio::error::operation_not_supported;
    return 0;
  }
}

template <class S>
void StreamRef<S>::close() {
  socket_io::Close(socket_of(s_));
}

template <class S>
std::string StreamRef<S>::remote_address() const {
  return socket_io::RemoteAddress(socket_of(const_cast<S&>(s_)));
}

template class StreamRef<PlainSocket>;
template class StreamRef<TcpStream>;
template class StreamRef<TlsStream>;

}  // namespace vesk::net
