// A byte stream over a TCP or TLS connection, behind one interface, so that the HTTP server can hand a
// connection over to the WebSocket layer whatever it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace vesk::net {

class Stream {
 public:
  virtual ~Stream() = default;

  virtual boost::asio::any_io_executor get_executor() = 0;
  // Reads some bytes; returns 0 and sets ec at the end of the stream or on failure.
  virtual boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer buf,
                                                        boost::system::error_code& ec) = 0;
  // Writes all the buffers in one operation.
  virtual boost::asio::awaitable<std::size_t> write(const std::vector<boost::asio::const_buffer>& bufs,
                                                    boost::system::error_code& ec) = 0;
  // Cancels outstanding operations (they complete with operation_aborted).
  virtual void cancel() = 0;
  // Closes the network connection at once; the result is ignored.
  virtual void close() = 0;
  virtual bool is_tls() const = 0;
  virtual std::string remote_address() const = 0;
};

}  // namespace vesk::net
