/*
 * Opens a WebSocket connection as a client, then cuts incoming bytes into frames and builds
 * outgoing ones. Connect must finish first: it checks the server's answer and hands bytes read
 * past it to the read buffer. From then on ParseFrame consumes whole frames between rpos_ and
 * rend_, and FillBuffer adds bytes when a frame is incomplete. SendText and SendClose both go
 * through WriteFrame, which reuses one output buffer, so a second write must not start before the
 * first completes.
 */
#include "ws_client.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace vesk::bench {
namespace {

constexpr std::size_t kInitialBuffer = 4 * 1024;  // idle connections stay small
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Base64 turns each started group of 3 bytes into 4 characters, so a 16-byte nonce gives 24 and a
// 20-byte digest gives 28. EVP_EncodeBlock also writes a NUL after the text, which lands on the
// string's own terminator.
std::string Base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
  out.resize(std::size_t(n));
  return out;
}

// The hash covers the Base64 text of the key, not the 16 nonce bytes behind it.
std::string AcceptValue(const std::string& key) {
  std::string joined = key + std::string(kAcceptGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return Base64(digest, sizeof digest);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, hence the casts to unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of header `name` in a response head, or empty.
std::string_view HeaderValue(std::string_view head, std::string_view name) {
  // Starting at the first line break skips the status line.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    std::size_t start = pos + 2;
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return value;
    }
    // `end` points at the break before the next line, so the next pass starts two bytes later; at
    // the end of the head the loop condition stops it.
    pos = end;
  }
  return {};
}

// XORs `data` with the 4-byte mask `key` (in wire order), eight bytes at a time.
void ApplyMask(char* data, std::size_t size, std::uint32_t key) {
  unsigned char k[4];
  // Copying through memcpy keeps the key's bytes in memory order and lets `data` have any
  // alignment.
  std::memcpy(k, &key, 4);
  std::uint64_t wide;
  unsigned char w[8] = {k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3]};
  std::memcpy(&wide, w, 8);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, data + i, 8);
    chunk ^= wide;
    std::memcpy(data + i, &chunk, 8);
  }
  // The tail starts at a multiple of 8, so i % 4 continues the key in step. For 13 bytes, one wide
  // pass covers 0 to 7 and this loop covers 8 to 12 with k[0] to k[3], then k[0].
  for (; i < size; ++i) data[i] = char(static_cast<unsigned char>(data[i]) ^ k[i % 4]);
}

}  // namespace

// The seed is made odd because a xorshift state of zero would stay zero for good.
WsClient::WsClient(asio::any_io_executor executor)
    : socket_(std::move(executor)), rbuf_(kInitialBuffer), mask_state_(std::random_device{}() | 1) {}

std::uint32_t WsClient::NextMaskKey() {
  // xorshift64: masks need not be secret here, only present.
  mask_state_ ^= mask_state_ << 13;
  mask_state_ ^= mask_state_ >> 7;
  mask_state_ ^= mask_state_ << 17;
  return std::uint32_t(mask_state_);
}

asio::awaitable<void> WsClient::Connect(tcp::endpoint endpoint, std::string path) {
  co_await socket_.async_connect(endpoint, asio::use_awaitable);
  // Small frames go out at once instead of waiting for earlier data to be acknowledged.
  socket_.set_option(tcp::no_delay(true));

  unsigned char nonce[16];
  for (auto& b : nonce) b = static_cast<unsigned char>(NextMaskKey());
  std::string key = Base64(nonce, sizeof nonce);
  std::string host = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  co_await asio::async_write(socket_, asio::buffer(request), asio::use_awaitable);

  // The read may take in more than the head, so head_end, which counts up to and including the
  // blank line, marks where frames begin. A head that does not fit in 16384 bytes makes the read
  // throw.
  std::string head;
  std::size_t head_end =
      co_await asio::async_read_until(socket_, asio::dynamic_buffer(head, 16384), "\r\n\r\n", asio::use_awaitable);
  std::string_view status(head.data(), std::min(head.find("\r\n"), head.size()));
  if (status.substr(0, 12) != "HTTP/1.1 101") throw std::runtime_error("handshake refused: " + std::string(status));
  // Only the part before head_end is searched, so frame bytes are never taken for headers.
  if (HeaderValue(std::string_view(head).substr(0, head_end), "Sec-WebSocket-Accept") != AcceptValue(key)) {
    throw std::runtime_error("handshake answer has a wrong Sec-WebSocket-Accept");
  }
  // Frames that arrived with the 101 answer are the start of the stream.
  std::size_t extra = head.size() - head_end;
  if (extra > rbuf_.size()) rbuf_.resize(extra);
  std::memcpy(rbuf_.data(), head.data() + head_end, extra);
  rpos_ = 0;
  rend_ = extra;
}

// Moves or reallocates the buffer, so a payload view from ParseFrame must not be used after this
// call.
asio::awaitable<bool> WsClient::FillBuffer(std::string& error) {
  // Unparsed bytes move to the front only when none are left or more than half the buffer is
  // spent, which avoids a move on each read. With 4096 bytes, rpos_ 3000 and rend_ 3500, 500 bytes
  // move.
  if (rpos_ > 0 && (rpos_ == rend_ || rpos_ > rbuf_.size() / 2)) {
    std::memmove(rbuf_.data(), rbuf_.data() + rpos_, rend_ - rpos_);
    rend_ -= rpos_;
    rpos_ = 0;
  }
  // Grows when less than 2048 bytes are free: a 4096-byte buffer with rend_ at 3000 becomes 3000 +
  // 65536 = 68536 bytes.
  if (rbuf_.size() - rend_ < kInitialBuffer / 2) rbuf_.resize(std::max(rbuf_.size() * 2, rend_ + kReadChunk));
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(rbuf_.data() + rend_, rbuf_.size() - rend_),
                                                  asio::as_tuple(asio::use_awaitable));
  if (ec) {
    error = ec == asio::error::eof ? std::string("eof") : ec.message();
    co_return false;
  }
  rend_ += n;
  co_return true;
}

// rpos_ passes a frame only once all of it has arrived; after NeedMore the header is simply parsed
// again from its first byte.
WsClient::Step WsClient::ParseFrame(std::string_view& message, std::string& error) {
  std::size_t avail = rend_ - rpos_;
  if (avail < 2) return Step::NeedMore;
  const auto* p = reinterpret_cast<const unsigned char*>(rbuf_.data() + rpos_);
  bool fin = p[0] & 0x80;
  unsigned opcode = p[0] & 0x0F;
  if (p[1] & 0x80) {
    error = "server frame is masked";
    return Step::Error;
  }
  std::uint64_t len = p[1] & 0x7F;
  std::size_t header = 2;
  if (len == 126) {
    if (avail < 4) return Step::NeedMore;
    // Extended lengths arrive with the high byte first: 0x01 0x2C gives 256 + 44 = 300.
    len = (std::uint64_t(p[2]) << 8) | p[3];
    header = 4;
  } else if (len == 127) {
    if (avail < 10) return Step::NeedMore;
    len = 0;
    for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
    header = 10;
  }
  // This limit comes before the sums below, so a huge 64-bit length cannot wrap them round.
  if (len > (std::uint64_t(1) << 32)) {
    error = "frame longer than 4 GiB";
    return Step::Error;
  }
  if (avail < header + len) {
    // Make room for the whole frame so that the next reads complete it.
    if (rpos_ + header + len > rbuf_.size()) {
      std::memmove(rbuf_.data(), rbuf_.data() + rpos_, avail);
      rend_ = avail;
      rpos_ = 0;
      // The extra chunk lets the read that completes this frame also take in the frames behind it.
      if (header + len + kReadChunk > rbuf_.size()) rbuf_.resize(header + len + kReadChunk);
    }
    return Step::NeedMore;
  }
  std::string_view payload(rbuf_.data() + rpos_ + header, std::size_t(len));
  rpos_ += header + std::size_t(len);

  switch (opcode) {
    case 0x0:
      if (!in_fragmented_) {
        error = "continuation without a message";
        return Step::Error;
      }
      fragments_.append(payload);
      // Control here means only that there is no message to deliver yet, so the read loop goes on
      // to the next frame.
      if (!fin) return Step::Control;
      in_fragmented_ = false;
      // The view refers to fragments_, which keeps its content until the next fragmented message
      // begins.
      message = fragments_;
      return Step::Message;
    case 0x1:
    case 0x2:
      if (fin) {
        message = payload;
        return Step::Message;
      }
      fragments_.assign(payload);
      in_fragmented_ = true;
      return Step::Control;
    case 0x8: return Step::Closed;
    // Skipping these leaves fragments_ alone, so they may arrive between the pieces of a message.
    case 0x9:
    case 0xA: return Step::Control;
    default: error = "unknown opcode " + std::to_string(opcode); return Step::Error;
  }
}

asio::awaitable<void> WsClient::WriteFrame(std::uint8_t opcode, std::string_view payload) {
  wframe_.clear();
  // 0x80 marks the frame as final: a text frame starts with 0x81. In the length byte below, the
  // same bit says that a mask follows, so 300 bytes are announced as 0xFE 0x01 0x2C.
  wframe_.push_back(char(0x80 | opcode));
  std::size_t n = payload.size();
  if (n <= 125) {
    wframe_.push_back(char(0x80 | n));
  } else if (n <= 0xFFFF) {
    wframe_.push_back(char(0x80 | 126));
    wframe_.push_back(char(n >> 8));
    wframe_.push_back(char(n & 0xFF));
  } else {
    wframe_.push_back(char(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) wframe_.push_back(char((std::uint64_t(n) >> shift) & 0xFF));
  }
  std::uint32_t key = NextMaskKey();
  // The key goes out in memory order, the order in which ApplyMask reads it, so both agree on any
  // byte order.
  wframe_.append(reinterpret_cast<const char*>(&key), 4);
  std::size_t start = wframe_.size();
  wframe_.append(payload);
  // Only the copy in wframe_ is masked; the caller's payload stays as it was.
  ApplyMask(wframe_.data() + start, n, key);
  co_await asio::async_write(socket_, asio::buffer(wframe_), asio::use_awaitable);
}

asio::awaitable<void> WsClient::SendText(std::string_view payload) { co_await WriteFrame(0x1, payload); }

asio::awaitable<void> WsClient::SendClose() {
  if (close_sent_ || !socket_.is_open()) co_return;
  // Set before the write suspends, so that a second call made meanwhile sends nothing.
  close_sent_ = true;
  // 1000 is 0x03E8, sent as 0x03 then 0xE8.
  const char code[2] = {char(1000 >> 8), char(1000 & 0xFF)};
  co_await WriteFrame(0x8, std::string_view(code, 2));
}

void WsClient::Abort() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace vesk::bench
