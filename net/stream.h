// A byte stream over a TCP or TLS connection, behind one interface, so that the HTTP server can hand a
// connection over to the WebSocket layer whatever it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

namespace vesk::net {

class Stream {
 public:
  virtual ~Stream() = default;

  virtual boost::asio::any_io_executor get_executor() = 0;
  // Reads some bytes; returns 0 and sets ec at the end of the stream or on failure.
  virtual boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer buf,
                                                        boost::system::error_code& ec) = 0;
  // Whether wait_readable works on this stream (a plain TCP connection; not TLS, whose bytes must go
  // through its engine to be known).
  virtual bool can_wait_readable() const { return false; }
  // Waits until a read would give bytes, the end of the stream or an error, without reading, so that
  // the waiting reader need not hold a buffer. Sets ec when the wait itself fails or is cancelled.
  virtual boost::asio::awaitable<void> wait_readable(boost::system::error_code& ec) {
    ec = boost::asio::error::operation_not_supported;
    co_return;
  }
  // Calls `done(context, ec)` once a read would give bytes, the end of the stream or an error, as
  // wait_readable does, from the stream's executor: a connection that waits this way needs no
  // coroutine while it waits. Where can_wait_readable is false, `done` gets operation_not_supported.
  using ReadableCallback = void (*)(void* context, const boost::system::error_code& ec);
  virtual void notify_readable(ReadableCallback done, void* context);
  // Writes all the buffers in one operation.
  virtual boost::asio::awaitable<std::size_t> write(const std::vector<boost::asio::const_buffer>& bufs,
                                                    boost::system::error_code& ec) = 0;
  // Whether write_now works on this stream (a plain TCP connection; not TLS, whose state belongs to
  // the executor).
  virtual bool can_write_now() const { return false; }
  // Writes what the socket takes at once, without waiting, on the calling thread, whichever it is: it
  // touches the socket only through its descriptor, so reads pending on the executor are not disturbed.
  // The caller makes sure nobody closes the stream meanwhile and that no other write is under way.
  // Gives the bytes written; ec is would_block when the socket took less than everything, another
  // error when the write failed (its text as the asynchronous write would give it).
  virtual std::size_t write_now(std::span<const boost::asio::const_buffer> bufs, boost::system::error_code& ec) {
    ec = boost::asio::error::operation_not_supported;
    return 0;
  }
  // Cancels outstanding operations (they complete with operation_aborted).
  virtual void cancel() = 0;
  // Closes the network connection at once; the result is ignored.
  virtual void close() = 0;
  virtual bool is_tls() const = 0;
  virtual std::string remote_address() const = 0;
};

}  // namespace vesk::net
