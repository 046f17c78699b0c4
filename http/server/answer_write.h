// Writing the server's own bytes (answers, refusals, the interim 100 Continue) to a connection: at once
// from the connection's task where a plain TCP socket takes them, else by the stream's own writes.
#pragma once

#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include "net/beast_stream.h"
#include "net/socket_io.h"
#include "platform/socket_try_send.h"

namespace vesk::http {

// Sends what a plain TCP socket takes now, without waiting, and moves `bytes` past it. True when that
// settled the write: everything went out, or the send failed (`ec`). False when bytes are left for
// WriteRest (always so on TLS, where nothing is sent here); `ec` is then clear.
template <class S>
bool WriteNow(S& stream, boost::asio::const_buffer& bytes, boost::system::error_code& ec) {
  if constexpr (net::kIsPlainTcp<S> && platform::kCanTrySend) {
    bytes += net::socket_io::WriteNow(net::socket_of(stream), std::span(&bytes, 1), ec);
    if (ec != boost::asio::error::would_block) return true;
    ec = {};
  }
  return false;
}

// Writes `bytes` whole. On plain TCP with the socket's own write, once more only after a write that
// took less than everything: cheaper than asio's composed write over it. On TLS with that composed
// write, whose records the stream makes.
template <class S>
boost::asio::awaitable<boost::system::error_code> WriteRest(S& stream, boost::asio::const_buffer bytes) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  if constexpr (net::kIsPlainTcp<S>) {
    while (bytes.size() > 0) {
      std::size_t n = co_await stream.async_write_some(bytes, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      bytes += n;
    }
  } else {
    co_await asio::async_write(stream, bytes, asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return ec;
}

// WriteNow, then WriteRest for what is left.
template <class S>
boost::asio::awaitable<boost::system::error_code> WriteAll(S& stream, boost::asio::const_buffer bytes) {
  boost::system::error_code ec;
  if (WriteNow(stream, bytes, ec)) co_return ec;
  co_return co_await WriteRest(stream, bytes);
}

}  // namespace vesk::http
