// An in-memory byte stream for the WebSocket layer: the test plays the client, feeding bytes in and
// reading what the server wrote, and can stall or fail the writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/stream.h"

namespace vesk::testing {

namespace asio = boost::asio;
using boost::system::error_code;

// The test plays the client: it feeds bytes in and reads what the server wrote.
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

  // Whether the stream offers readiness waits, as a plain TCP stream does (by default) or not, as TLS.
  void set_readiness_waits(bool on) { readiness_waits_ = on; }
  int readiness_waits() const { return readiness_waits_count_; }
  bool can_wait_readable() const override { return readiness_waits_; }
  asio::awaitable<void> wait_readable(error_code& ec) override {
    ec = {};
    ++readiness_waits_count_;
    co_await WaitForInput(ec);
  }

  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buf, error_code& ec) override {
    ec = {};
    ++read_calls_;
    co_await WaitForInput(ec);
    if (ec) co_return 0;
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
  // Until bytes, the end of input or the close come; ec is operation_aborted when cancelled.
  asio::awaitable<void> WaitForInput(error_code& ec) {
    while (inbound_.empty() && !eof_ && !closed_) {
      reading_ = true;
      read_wait_.expires_at(asio::steady_timer::time_point::max());
      error_code ignored;
      co_await read_wait_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      reading_ = false;
      if (std::exchange(read_cancelled_, false)) {
        ec = asio::error::operation_aborted;
        co_return;
      }
    }
  }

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
  bool readiness_waits_ = true;
  int readiness_waits_count_ = 0;
};

}  // namespace vesk::testing
