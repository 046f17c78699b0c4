// Test doubles for the WebSocket layer: an in-memory byte stream, an upgrade request, client frame
// encoding, server frame decoding, and bounded ways to run an io_context.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>

#include "net/stream.h"
#include "websocket/upgrade.h"

namespace vesk::wstest {

namespace asio = boost::asio;
using boost::system::error_code;

// An in-memory stream. The test plays the client: it feeds bytes in and reads what the server wrote.
// Every member must be used on the stream's executor (post to it from other threads).
class FakeStream final : public net::Stream {
 public:
  explicit FakeStream(asio::any_io_executor ex) : ex_(ex), read_wait_(ex), write_wait_(ex) {}

  // Client side.
  void Feed(std::string_view bytes) {
    inbound_.append(bytes);
    read_wait_.cancel();
  }
  // The client's end of the connection: reads give end-of-stream once the fed bytes are used up.
  void FinishInput() {
    eof_ = true;
    read_wait_.cancel();
  }
  const std::string& written() const { return written_; }
  std::string TakeWritten() { return std::exchange(written_, std::string()); }
  int write_calls() const { return write_calls_; }
  bool closed() const { return closed_; }
  bool read_pending() const { return reading_; }
  bool write_pending() const { return writing_; }

  // Reads hand out at most this many bytes each.
  void set_read_chunk(std::size_t n) { read_chunk_ = n; }
  // Writes wait (until cancelled or closed) after having written this many bytes in total.
  void StallWritesAfter(std::size_t total_bytes) { stall_after_ = total_bytes; }
  void ResumeWrites() {
    stall_after_.reset();
    write_wait_.cancel();
  }
  // Every write fails at once with this error.
  void FailWrites(error_code ec) { fail_writes_ = ec; }
  // Called after every completed write (on the stream's executor).
  std::function<void()> on_write;

  // net::Stream.
  asio::any_io_executor get_executor() override { return ex_; }

  int read_calls() const { return read_calls_; }

  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buf, error_code& ec) override {
    ec = {};
    ++read_calls_;
    while (inbound_.empty() && !eof_ && !closed_) {
      reading_ = true;
      read_wait_.expires_at(asio::steady_timer::time_point::max());
      error_code ignored;
      co_await read_wait_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      reading_ = false;
      if (std::exchange(read_cancelled_, false)) {
        ec = asio::error::operation_aborted;
        co_return 0;
      }
    }
    if (closed_) {
      ec = asio::error::bad_descriptor;
      co_return 0;
    }
    if (inbound_.empty()) {
      ec = asio::error::eof;
      co_return 0;
    }
    std::size_t n = std::min({buf.size(), inbound_.size(), read_chunk_});
    std::copy_n(inbound_.data(), n, static_cast<char*>(buf.data()));
    inbound_.erase(0, n);
    co_return n;
  }

  asio::awaitable<std::size_t> write(const std::vector<asio::const_buffer>& bufs, error_code& ec) override {
    ec = {};
    ++write_calls_;
    if (closed_) {
      ec = asio::error::bad_descriptor;
      co_return 0;
    }
    if (fail_writes_) {
      ec = *fail_writes_;
      co_return 0;
    }
    std::string all;
    for (const auto& b : bufs) all.append(static_cast<const char*>(b.data()), b.size());
    std::size_t done = 0;
    while (done < all.size()) {
      if (stall_after_ && written_.size() >= *stall_after_) {
        writing_ = true;
        write_wait_.expires_at(asio::steady_timer::time_point::max());
        error_code ignored;
        co_await write_wait_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        writing_ = false;
        if (std::exchange(write_cancelled_, false) || closed_) {
          ec = closed_ ? asio::error::bad_descriptor : asio::error::operation_aborted;
          co_return done;
        }
        continue;
      }
      std::size_t room = stall_after_ ? *stall_after_ - written_.size() : all.size() - done;
      std::size_t n = std::min(room, all.size() - done);
      written_.append(all, done, n);
      done += n;
    }
    if (on_write) on_write();
    co_return done;
  }

  void cancel() override {
    if (reading_) read_cancelled_ = true;
    if (writing_) write_cancelled_ = true;
    read_wait_.cancel();
    write_wait_.cancel();
  }
  void close() override {
    closed_ = true;
    ++close_calls_;
    read_wait_.cancel();
    write_wait_.cancel();
  }
  int close_calls() const { return close_calls_; }
  bool is_tls() const override { return false; }
  std::string remote_address() const override { return "127.0.0.1"; }

 private:
  asio::any_io_executor ex_;
  asio::steady_timer read_wait_;
  asio::steady_timer write_wait_;
  std::string inbound_;
  std::string written_;
  bool eof_ = false;
  bool closed_ = false;
  int close_calls_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool read_cancelled_ = false;
  bool write_cancelled_ = false;
  std::size_t read_chunk_ = SIZE_MAX;
  std::optional<std::size_t> stall_after_;
  std::optional<error_code> fail_writes_;
  int write_calls_ = 0;
  int read_calls_ = 0;
};

using Header = net::RequestHead;

// A valid upgrade request header; tests change or remove fields from it.
inline Header UpgradeHeader() {
  Header h;
  h.method(boost::beast::http::verb::get);
  h.target("/websocket/Websocket");
  h.version(11);
  h.set("Host", "127.0.0.1:8199");
  h.set("Connection", "Upgrade");
  h.set("Upgrade", "websocket");
  h.set("Sec-WebSocket-Version", "13");
  h.set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  return h;
}

// The HTTP layer's request as the upgrade sees it.
class FakeUpgradeRequest final : public websocket::UpgradeRequest {
 public:
  FakeUpgradeRequest(Header header, net::Stream* stream) : header_(std::move(header)), stream_(stream) {}

  const Header& header() const override { return header_; }
  asio::awaitable<error_code> WriteDirect(std::string bytes) override {
    direct += bytes;
    co_return error_code{};
  }
  TakeOver Hijack() override {
    ++hijack_calls;
    if (hijack_error) return TakeOver{nullptr, 0, hijack_error};
    return TakeOver{stream_, buffered_bytes, nullptr};
  }

  std::string direct;  // what was written past the response buffer
  int hijack_calls = 0;
  std::size_t buffered_bytes = 0;
  errors::ErrorPtr hijack_error;

 private:
  Header header_;
  net::Stream* stream_;
};

inline constexpr std::uint8_t kFin = 0x80;

// A client frame: `b0` is the first byte (FIN, RSV bits, opcode). The length takes the shortest form
// unless `length_form` forces 126 or 127.
inline std::string ClientFrame(std::uint8_t b0, std::string_view payload, bool masked = true,
                               std::uint8_t length_form = 0, std::uint32_t mask_key = 0x37fa213d) {
  std::string f;
  f.push_back(static_cast<char>(b0));
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  const std::uint64_t n = payload.size();
  std::uint8_t form = length_form ? length_form : n <= 125 ? 0 : n <= 0xffff ? 126 : 127;
  if (form == 0) {
    f.push_back(static_cast<char>(mask_bit | n));
  } else if (form == 126) {
    f.push_back(static_cast<char>(mask_bit | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n));
  } else {
    f.push_back(static_cast<char>(mask_bit | 127));
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>(n >> (8 * i)));
  }
  std::uint8_t key[4] = {static_cast<std::uint8_t>(mask_key >> 24), static_cast<std::uint8_t>(mask_key >> 16),
                         static_cast<std::uint8_t>(mask_key >> 8), static_cast<std::uint8_t>(mask_key)};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    f.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return f;
}

// A masked close frame with a code and a reason, or an empty close frame without a code.
inline std::string ClientClose(std::optional<int> code, std::string_view reason = {}) {
  std::string payload;
  if (code) {
    payload.push_back(static_cast<char>(*code >> 8));
    payload.push_back(static_cast<char>(*code & 0xff));
    payload.append(reason);
  }
  return ClientFrame(kFin | 8, payload);
}

struct ServerFrame {
  std::uint8_t b0 = 0;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::size_t header_size = 0;
  std::string payload;
};

// Splits what the server wrote into frames; nullopt when the bytes do not end on a frame boundary.
inline std::optional<std::vector<ServerFrame>> ParseServerFrames(std::string_view bytes) {
  std::vector<ServerFrame> frames;
  while (!bytes.empty()) {
    if (bytes.size() < 2) return std::nullopt;
    ServerFrame f;
    f.b0 = static_cast<std::uint8_t>(bytes[0]);
    f.opcode = f.b0 & 0x0f;
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    f.masked = (b1 & 0x80) != 0;
    std::uint64_t n = b1 & 0x7f;
    std::size_t pos = 2;
    if (n == 126 || n == 127) {
      std::size_t ext = n == 126 ? 2 : 8;
      if (bytes.size() < 2 + ext) return std::nullopt;
      n = 0;
      for (std::size_t i = 0; i < ext; ++i) n = n << 8 | static_cast<std::uint8_t>(bytes[2 + i]);
      pos += ext;
    }
    if (f.masked) pos += 4;
    if (bytes.size() < pos + n) return std::nullopt;
    f.header_size = pos;
    f.payload = std::string(bytes.substr(pos, n));
    bytes.remove_prefix(pos + n);
    frames.push_back(std::move(f));
  }
  return frames;
}

// A close frame as the server sends it.
inline std::string ServerClose(std::optional<int> code, std::string_view reason = {}) {
  std::string payload;
  if (code) {
    payload.push_back(static_cast<char>(*code >> 8));
    payload.push_back(static_cast<char>(*code & 0xff));
    payload.append(reason);
  }
  std::string f;
  f.push_back(static_cast<char>(0x88));
  f.push_back(static_cast<char>(payload.size()));
  return f + payload;
}

// Runs ready handlers until none is left (no waiting on timers).
inline void RunUntilIdle(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Runs `io` until `done` holds, waiting at most `limit` in total; false when it ran out of time.
inline bool RunUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io.run_one_for(std::chrono::milliseconds(10));
    io.restart();
  }
  return true;
}

// Starts `fn()` (a function object returning an awaitable) on `ex` and records when it has finished.
// co_spawn keeps the function object, and so a lambda's captures, alive while the coroutine runs.
template <class Executor, class Fn>
void Start(Executor ex, Fn fn, bool* finished = nullptr) {
  asio::co_spawn(ex, std::move(fn), [finished](std::exception_ptr e) {
    if (finished) *finished = true;
    if (e) ADD_FAILURE() << "coroutine ended with an exception";
  });
}

}  // namespace vesk::wstest

namespace vesk::wstest {

// One connection over a fake stream on a single-threaded io_context.
struct ConnHarness {
  asio::io_context io;
  FakeStream stream{io.get_executor()};
  websocket::Conn conn{stream};

  // Starts reading one message; `out` is filled when it is complete.
  void StartRead(std::optional<websocket::Message>& out) {
    out.reset();
    Start(io.get_executor(), [this, &out]() -> asio::awaitable<void> { out = co_await conn.ReadMessage(); });
  }
  // Reads one message after feeding `bytes`, running until it is complete.
  websocket::Message Read(std::string_view bytes = {}, bool finish = false) {
    if (!bytes.empty()) stream.Feed(bytes);
    if (finish) stream.FinishInput();
    std::optional<websocket::Message> out;
    StartRead(out);
    EXPECT_TRUE(RunUntil(io, [&] { return out.has_value(); })) << "the read did not complete";
    return out ? std::move(*out) : websocket::Message{};
  }
  errors::ErrorPtr Write(const websocket::PreparedFrame& f,
                         std::chrono::steady_clock::duration limit = websocket::kMessageWriteLimit) {
    errors::ErrorPtr err;
    bool done = false;
    Start(io.get_executor(), [&]() -> asio::awaitable<void> { err = co_await conn.WriteFrame(f, limit); }, &done);
    EXPECT_TRUE(RunUntil(io, [&] { return done; })) << "the write did not complete";
    return err;
  }
};

inline std::string ErrText(const errors::ErrorPtr& e) { return e ? e->text() : std::string("(no error)"); }

}  // namespace vesk::wstest
