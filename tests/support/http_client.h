// Raw-socket clients on 127.0.0.1: whole exchanges on a fresh connection, and one connection that a test
// drives step by step. Every read is bounded, so a test never hangs on a silent server.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/http_response.h"

namespace vesk::testing {

struct Exchange {
  std::string bytes;              // everything that arrived
  bool closed_by_server = false;  // the peer ended the connection (end of stream or reset) in time
};

struct ExchangeOptions {
  bool half_close = false;  // shut down the sending side once the bytes are sent
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// Sends raw bytes on a fresh connection and reads until the peer closes or the timeout passes; a refused
// connection throws boost::system::system_error.
Exchange SendAndRead(int port, const std::string& bytes, ExchangeOptions options = {});
// The same, giving only the bytes.
std::string RawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Makes a blocking read on the socket fail after `timeout` without bytes (SO_RCVTIMEO).
void SetReadTimeout(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds timeout);

// Waits up to `wait` until one of the sockets has something to read (bytes, an end or an error); gives
// for each whether it has.
std::vector<bool> WaitReadable(const std::vector<boost::asio::ip::tcp::socket*>& sockets,
                               std::chrono::milliseconds wait);

// One request on a fresh connection, with "Host" (unless given) and "Connection: close" added.
HttpResponse HttpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         const std::string& body = {});

// One connection to 127.0.0.1:port; a refused connection throws boost::system::system_error. A read
// waits at most `read_timeout` for bytes to arrive.
class Client {
 public:
  explicit Client(int port, std::chrono::milliseconds read_timeout = std::chrono::seconds(5));
  virtual ~Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The host:port the server listens on, as a Host header names it.
  static std::string Host(int port) { return "127.0.0.1:" + std::to_string(port); }

  // Sends all of `bytes` within 10 s; false when the peer has closed or reset the connection.
  bool Send(std::string_view bytes);
  // Ends the sending side; the peer reads end of stream.
  void ShutdownSend();

  // Reads what arrives until the peer closes or `timeout` passes; `closed` tells which. Bytes already
  // received but not taken come first.
  std::string ReadFor(std::chrono::milliseconds timeout, bool* closed = nullptr);
  // Reads until one whole answer (header block and Content-Length body) has arrived, or `timeout` passes,
  // or the peer closes; then gives that answer (or whatever arrived).
  std::string ReadAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // An answer, parsed: its head and, when `with_body`, as many body bytes as Content-Length says;
  // nullopt when the connection ends or stays silent first.
  std::optional<HttpResponse> ReadResponse(bool with_body = true);
  // True when the server ends the connection (end of stream or reset) before a read times out,
  // discarding whatever comes before; `rest` gets what was received but not taken.
  bool ReadUntilClosed(std::string* rest = nullptr);
  // True when the next read gives end of stream: no byte, no reset, and in time.
  bool ClosedByServer();

  // Fixes the kernel's receive buffer at about `size` bytes (no growth), so that a client that stops
  // reading holds up the server after a known amount.
  void SetReceiveBuffer(int size);
  // Drops the TCP connection without an orderly end of the protocol above.
  void Drop();
  // Sends a reset instead of an orderly end.
  void Reset();

  // Everything received but not yet taken.
  const std::string& pending() const { return pending_; }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 protected:
  enum class ReadOutcome { kData, kEnd, kReset, kTimeout, kError };
  // One read into `pending_`, waiting at most `wait`.
  ReadOutcome ReadSome(std::chrono::milliseconds wait);
  // One read waiting at most the read timeout; false when nothing came.
  bool ReadMore() { return ReadSome(read_timeout_) == ReadOutcome::kData; }

  std::string pending_;

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  std::chrono::milliseconds read_timeout_;
};

}  // namespace vesk::testing
