// A minimal RFC 6455 client connection for load generation: opening handshake with accept-value check,
// masked text frames out, unmasked frames in (fragments joined), close handshake.
//
// One connection lives on one io_context thread; its reads, writes and callbacks never run concurrently,
// so it needs no locks. Only one write may be in progress at a time: callers serialise their sends, and
// the read loop itself never writes (the servers under test never ping; a ping or pong is skipped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vesk::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class WsClient {
 public:
  explicit WsClient(asio::any_io_executor executor);

  // Connects, sends the upgrade request for `path` and checks the 101 answer. Throws on any failure.
  asio::awaitable<void> Connect(tcp::endpoint endpoint, std::string path);

  // Reads messages until the peer closes or the connection fails, calling on_message(payload) for each
  // text or binary message. The payload view is valid only during the call. Never throws; returns the
  // reason the loop ended ("close" for a close frame, else the error text).
  template <class OnMessage>
  asio::awaitable<std::string> ReadMessages(OnMessage on_message);

  // Sends one masked text frame holding `payload`. Throws on failure.
  asio::awaitable<void> SendText(std::string_view payload);

  // Sends a close frame with code 1000 (once); the read loop then sees the peer's answer.
  asio::awaitable<void> SendClose();

  // Closes the socket at once, ending a pending read.
  void Abort();

  bool open() const { return socket_.is_open(); }

 private:
  enum class Step { Message, Control, NeedMore, Closed, Error };

  // Parses one frame from the read buffer. For a complete data message sets `message` to its payload.
  Step ParseFrame(std::string_view& message, std::string& error);
  asio::awaitable<void> WriteFrame(std::uint8_t opcode, std::string_view payload);
  asio::awaitable<bool> FillBuffer(std::string& error);
  std::uint32_t NextMaskKey();

  tcp::socket socket_;
  std::vector<char> rbuf_;
  std::size_t rpos_ = 0;   // first unparsed byte
  std::size_t rend_ = 0;   // one past the last received byte
  std::string fragments_;  // payload of a fragmented message in progress
  bool in_fragmented_ = false;
  bool close_sent_ = false;
  std::string wframe_;
  std::uint64_t mask_state_;
};

}  // namespace vesk::bench

#include "ws_client_read.h"
