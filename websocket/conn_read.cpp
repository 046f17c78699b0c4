// Reading: frame headers and their checks, payload unmasking, message assembly and the handling of
// received ping, pong and close frames.
#include <cstring>
#include <string>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "websocket/close_status.h"
#include "websocket/conn.h"
#include "websocket/error_texts.h"
#include "websocket/utf8.h"

namespace vesk::websocket {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

void Unmask(char* data, std::size_t n, const std::array<std::uint8_t, 4>& mask, std::uint64_t offset) {
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(data[i] ^ mask[(offset + i) & 3]);
}

}  // namespace

Conn::Conn(net::Stream& stream) : stream_(stream) {}

Conn::~Conn() = default;

void Conn::ReleaseIdleReadBuffer() {
  if (read_begin_ != read_end_ || !stream_.can_wait_readable()) return;
  read_begin_ = read_end_ = 0;
  ReturnBuffer(std::move(read_buf_));
}

void Conn::Close() { stream_.close(); }

void Conn::EndReading(errors::ErrorPtr err) {
  if (!read_err_) read_err_ = std::move(err);
  stream_.cancel();
}

errors::ErrorPtr Conn::NetworkError(const error_code& ec) const {
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
    return errors::Text(CloseErrorText(kCloseAbnormal, texts::kUnexpectedEof));
  }
  return errors::Text(ec.message());
}

asio::awaitable<error_code> Conn::Fill(std::size_t n) {
  if (read_end_ - read_begin_ >= n) co_return error_code{};
  if (read_begin_ > 0) {
    std::memmove(read_buf_->data(), read_buf_->data() + read_begin_, read_end_ - read_begin_);
    read_end_ -= read_begin_;
    read_begin_ = 0;
  }
  while (read_end_ < n) {
    error_code ec;
    std::size_t got =
        co_await stream_.read_some(asio::buffer(read_buf_->data() + read_end_, kReadBufferSize - read_end_), ec);
    if (got > 0) received_.store(true, std::memory_order_relaxed);
    read_end_ += got;
    if (ec) co_return ec;
    if (got == 0) co_return asio::error::eof;
  }
  co_return error_code{};
}

asio::awaitable<error_code> Conn::ReadPayload(char* dst, std::size_t n) {
  while (n > 0) {
    std::size_t buffered = read_end_ - read_begin_;
    if (buffered > 0) {
      std::size_t take = std::min(buffered, n);
      std::memcpy(dst, read_buf_->data() + read_begin_, take);
      read_begin_ += take;
      dst += take;
      n -= take;
      continue;
    }
    if (n >= kReadBufferSize) {
      // Large remainders go straight into the message.
      error_code ec;
      std::size_t got = co_await stream_.read_some(asio::buffer(dst, n), ec);
      if (got > 0) received_.store(true, std::memory_order_relaxed);
      dst += got;
      n -= got;
      if (ec) co_return ec;
      if (got == 0) co_return asio::error::eof;
      continue;
    }
    read_begin_ = read_end_ = 0;
    const error_code ec = co_await Fill(1);
    if (ec) co_return ec;
  }
  co_return error_code{};
}

asio::awaitable<errors::ErrorPtr> Conn::ProtocolError(std::string text) {
  co_await WriteControl(Opcode::Close, ClosePayload(kCloseProtocolError, text));  // result ignored
  co_return errors::Text("websocket: " + text);
}

asio::awaitable<errors::ErrorPtr> Conn::ReadFrameHeader(FrameHeader& h, bool in_message) {
  const error_code start_ec = co_await Fill(2);
  if (start_ec) co_return NetworkError(start_ec);
  const auto b0 = static_cast<std::uint8_t>((*read_buf_)[read_begin_]);
  const auto b1 = static_cast<std::uint8_t>((*read_buf_)[read_begin_ + 1]);
  const std::uint8_t len7 = b1 & 0x7f;
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  const bool masked = (b1 & 0x80) != 0;

  const error_code length_ec = co_await Fill(2 + ext);
  if (length_ec) co_return NetworkError(length_ec);
  h.fin = (b0 & 0x80) != 0;
  h.opcode = b0 & 0x0f;
  h.length = len7;
  if (ext > 0) {
    h.length = 0;
    for (std::size_t i = 0; i < ext; ++i) {
      h.length = h.length << 8 | static_cast<std::uint8_t>((*read_buf_)[read_begin_ + 2 + i]);
    }
    if (ext == 8 && (h.length >> 63) != 0) co_return errors::Text(std::string(texts::kReadLimitExceeded));
  }

  std::string violations = HeaderViolations(b0, h.length, masked, in_message);
  if (!violations.empty()) co_return co_await ProtocolError(std::move(violations));

  const error_code mask_ec = co_await Fill(2 + ext + 4);
  if (mask_ec) co_return NetworkError(mask_ec);
  std::memcpy(h.mask.data(), read_buf_->data() + read_begin_ + 2 + ext, 4);
  read_begin_ += 2 + ext + 4;
  co_return nullptr;
}

asio::awaitable<errors::ErrorPtr> Conn::HandleControl(const FrameHeader& h, std::string_view payload) {
  switch (static_cast<Opcode>(h.opcode)) {
    case Opcode::Ping: {
      WriteOutcome out = co_await WriteControl(Opcode::Pong, payload);
      // A pong that cannot go out because a close went first, or for a passing reason, is dropped.
      if (out.status == WriteStatus::Failed) co_return out.err;
      co_return nullptr;
    }
    case Opcode::Close: {
      int code = kCloseNoStatus;
      std::string_view reason;
      std::string echo;
      if (payload.size() >= 2) {
        code = static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]);
        reason = payload.substr(2);
        if (!IsAcceptedCloseCode(code)) co_return co_await ProtocolError("bad close code " + std::to_string(code));
        if (!IsValidUtf8(reason)) co_return co_await ProtocolError("invalid utf8 payload in close frame");
        echo = payload.substr(0, 2);
      }
      co_await WriteControl(Opcode::Close, echo);  // result ignored
      co_return CloseError(code, reason);
    }
    default:  // pong
      co_return nullptr;
  }
}

namespace {
asio::awaitable<void> Now() { co_return; }
}  // namespace

bool Conn::PrepareIdleWait() {
  if (read_err_ || read_begin_ != read_end_) return false;
  ReleaseIdleReadBuffer();
  return !read_buf_ && stream_.can_wait_readable();
}

void Conn::IdleWaitDone(const error_code& ec) {
  waited_ = true;
  idle_ec_ = ec;
}

asio::awaitable<void> Conn::WaitForMessage() {
  if (!PrepareIdleWait()) return Now();
  waited_ = true;
  return stream_.wait_readable(idle_ec_);
}

asio::awaitable<Message> Conn::ReadMessage() {
  // A connection whose caller did not wait first (WaitForMessage) waits here, in a small frame: no
  // named locals, the error code is a member and the larger frames of the message reading are made
  // only once bytes have come.
  // Where the stream can wait for bytes without reading them, the wait holds no buffer either: one is
  // borrowed from the thread's pool once bytes are there, and given back once they are all used.
  const bool waited = std::exchange(waited_, false);
  if (!read_err_ && read_begin_ == read_end_) {
    ReleaseIdleReadBuffer();
    if (!read_buf_ && !waited && stream_.can_wait_readable()) co_await stream_.wait_readable(idle_ec_);
    if (!idle_ec_ && !read_err_) {
      if (!read_buf_) read_buf_ = BorrowBuffer();
      read_begin_ = 0;
      read_end_ = co_await stream_.read_some(asio::buffer(read_buf_->data(), kReadBufferSize), idle_ec_);
      if (read_end_ > 0) received_.store(true, std::memory_order_relaxed);
      if (!idle_ec_ && read_end_ == 0) idle_ec_ = asio::error::eof;
    }
    if (idle_ec_ && !read_err_) read_err_ = NetworkError(idle_ec_);
  }
  if (read_err_) co_return Message{.err = read_err_};
  co_return co_await ReadWholeMessage();
}

asio::awaitable<Message> Conn::ReadWholeMessage() {
  Message msg;
  bool in_message = false;
  for (;;) {
    FrameHeader h;
    errors::ErrorPtr err = co_await ReadFrameHeader(h, in_message);

    if (!err && IsControl(static_cast<Opcode>(h.opcode))) {
      // A control payload (at most 125 bytes) is unmasked and handled where it lies in the buffer.
      const auto n = static_cast<std::size_t>(h.length);
      const error_code ec = co_await Fill(n);
      if (ec) {
        err = NetworkError(ec);
      } else {
        char* payload = read_buf_->data() + read_begin_;
        Unmask(payload, n, h.mask, 0);
        err = co_await HandleControl(h, std::string_view(payload, n));
        read_begin_ += n;
      }
      if (!err) continue;
    }

    if (!err) {
      if (h.opcode != 0) {
        msg.type = h.opcode == 1 ? MessageType::Text : MessageType::Binary;
        in_message = true;
      }
      if (h.length > read_limit_ - msg.data.size()) {
        co_await WriteControl(Opcode::Close, ClosePayload(kCloseMessageTooBig, {}));  // result ignored
        err = errors::Text(std::string(texts::kReadLimitExceeded));
      }
    }

    // Gather the payload, growing the message at most by its own size per step, so that a claimed
    // length costs memory only as its bytes arrive.
    std::uint64_t left = err ? 0 : h.length;
    std::uint64_t offset = 0;
    while (left > 0 && !err) {
      std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, std::max<std::size_t>(4096, msg.data.size())));
      std::size_t old = msg.data.size();
      msg.data.resize(old + chunk);
      const error_code ec = co_await ReadPayload(msg.data.data() + old, chunk);
      if (ec) {
        err = NetworkError(ec);
        break;
      }
      Unmask(msg.data.data() + old, chunk, h.mask, offset);
      offset += chunk;
      left -= chunk;
    }

    if (err) {
      if (!read_err_) read_err_ = std::move(err);  // EndReading's error comes first
      Message failed;
      failed.err = read_err_;
      co_return failed;
    }
    if (h.fin) co_return msg;
  }
}

}  // namespace vesk::websocket
