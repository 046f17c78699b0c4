// Writing: every frame goes out under the write lock and within a time limit. On a stream that can
// write at once the bytes the socket takes straight away go out without a timer; only a write that has
// to wait arms one, and a write that runs out of time is cancelled on the stream.
#include <algorithm>
#include <cstring>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "websocket/conn.h"
#include "websocket/error_texts.h"

namespace vesk::websocket {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// The timer that cancels a write which runs past its deadline. Shared with the timer's handler,
// which may run after the write has finished.
struct WriteDeadline {
  explicit WriteDeadline(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  bool done = false;
  bool fired = false;
};

bool IsTemporary(const error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted ||
         ec == asio::error::timed_out;
}

// The part of `bufs` after its first `skip` bytes.
std::vector<asio::const_buffer> Rest(std::span<const asio::const_buffer> bufs, std::size_t skip) {
  std::vector<asio::const_buffer> rest;
  rest.reserve(bufs.size());
  for (asio::const_buffer b : bufs) {
    const std::size_t drop = std::min(skip, b.size());
    skip -= drop;
    b += drop;
    if (b.size() > 0) rest.push_back(b);
  }
  return rest;
}

}  // namespace

Conn::WriteOutcome Conn::Failure(const error_code& ec, bool timed_out, std::size_t written, std::size_t total) {
  WriteOutcome out;
  if (timed_out) {
    out = {WriteStatus::TimedOut, errors::Text(std::string(texts::kWriteTimeout))};
  } else if (IsTemporary(ec)) {
    out = {WriteStatus::Temporary, errors::Text(ec.message())};
  } else {
    out = {WriteStatus::Failed, errors::Text(ec.message())};
  }
  // Part of a frame went out: whatever follows would be read as garbage, so later writes fail.
  if (written > 0 && written < total) write_broken_ = out.err;
  return out;
}

asio::awaitable<Conn::WriteOutcome> Conn::WriteLocked(std::span<const asio::const_buffer> bufs,
                                                      Clock::time_point deadline, std::size_t already) {
  if (already == 0) {
    if (close_sent_) co_return WriteOutcome{WriteStatus::CloseSent, errors::Text(std::string(texts::kCloseSent))};
    if (write_broken_) co_return WriteOutcome{WriteStatus::Failed, write_broken_};
  }
  const std::size_t total = asio::buffer_size(bufs);
  std::size_t written = already;
  error_code ec;
  if (stream_.can_write_now()) {
    const std::vector<asio::const_buffer> rest = Rest(bufs, written);
    written += stream_.write_now(rest, ec);
    if (!ec) co_return WriteOutcome{};
    if (ec != asio::error::would_block) co_return Failure(ec, false, written, total);
  }

  auto watch = std::make_shared<WriteDeadline>(stream_.get_executor());
  watch->timer.expires_at(deadline);
  net::Stream* stream = &stream_;
  watch->timer.async_wait([watch, stream](const error_code& wait_error) {
    if (!wait_error && !watch->done) {
      watch->fired = true;
      stream->cancel();
    }
  });

  written += co_await stream_.write(Rest(bufs, written), ec);
  watch->done = true;
  watch->timer.cancel();
  if (!ec) co_return WriteOutcome{};
  co_return Failure(ec, watch->fired, written, total);
}

asio::awaitable<Conn::WriteOutcome> Conn::WriteControl(Opcode op, std::string_view payload) {
  const Clock::time_point deadline = Clock::now() + kControlWriteLimit;
  const bool locked = co_await write_lock_.lock_until(deadline);
  if (!locked) {
    co_return WriteOutcome{WriteStatus::TimedOut, errors::Text(std::string(texts::kWriteTimeout))};
  }
  AsyncLockGuard hold(write_lock_);
  if (close_sent_) co_return WriteOutcome{WriteStatus::CloseSent, errors::Text(std::string(texts::kCloseSent))};

  // A control payload has at most 125 bytes: header and payload fit one staging buffer.
  StagingBuffer staging;
  ServerHeader header;
  const std::size_t header_size = EncodeServerHeader(header, op, payload.size());
  std::memcpy(staging.data(), header.data(), header_size);
  std::memcpy(staging.data() + header_size, payload.data(), payload.size());
  const asio::const_buffer buf = asio::buffer(staging.data(), header_size + payload.size());
  WriteOutcome out = co_await WriteLocked({&buf, 1}, deadline);
  if (op == Opcode::Close) close_sent_ = true;
  co_return out;
}

Conn::StagedFrame Conn::Stage(const PreparedFrame& frame, StagingBuffer& buf) {
  // The header and the first payload bytes are staged together; the rest goes straight from the
  // shared message, all in one write.
  const std::string& payload = *frame.payload;
  const std::size_t staged = std::min(payload.size(), kWriteBufferSize);
  std::memcpy(buf.data(), frame.header.data(), frame.header_size);
  std::memcpy(buf.data() + frame.header_size, payload.data(), staged);
  StagedFrame out;
  out.bufs[out.count++] = asio::buffer(buf.data(), frame.header_size + staged);
  if (payload.size() > staged) out.bufs[out.count++] = asio::buffer(payload.data() + staged, payload.size() - staged);
  return out;
}

asio::awaitable<errors::ErrorPtr> Conn::WriteFrame(const PreparedFrame& frame, Clock::duration limit) {
  co_return co_await FinishFrame(frame, FrameAttempt{.deadline = Clock::now() + limit});
}

Conn::FrameAttempt Conn::TryWriteFrame(const PreparedFrame& frame, Clock::time_point deadline) {
  FrameAttempt attempt{.deadline = deadline};
  // Another frame under way (a control frame, say) or a stream that must be written on its executor.
  if (!stream_.can_write_now() || !write_lock_.try_lock()) return attempt;
  attempt.locked = true;
  const auto fail = [&](errors::ErrorPtr err) {
    write_lock_.unlock();
    return FrameAttempt{.state = FrameAttempt::State::Failed, .err = std::move(err), .deadline = deadline};
  };
  if (close_sent_) return fail(errors::Text(std::string(texts::kCloseSent)));
  if (write_broken_) return fail(write_broken_);

  // Staged on this thread's stack: what the socket does not take now, FinishFrame stages again.
  StagingBuffer staging;
  const StagedFrame staged = Stage(frame, staging);
  error_code ec;
  attempt.sent = stream_.write_now(staged.span(), ec);
  if (!ec) {
    write_lock_.unlock();
    return FrameAttempt{.state = FrameAttempt::State::Written, .deadline = deadline};
  }
  if (ec == asio::error::would_block) return attempt;  // the executor writes the rest, the lock still held
  return fail(Failure(ec, false, attempt.sent, asio::buffer_size(staged.span())).err);
}

asio::awaitable<errors::ErrorPtr> Conn::FinishFrame(const PreparedFrame& frame, FrameAttempt attempt) {
  if (attempt.state == FrameAttempt::State::Written) co_return nullptr;
  if (attempt.state == FrameAttempt::State::Failed) co_return attempt.err;
  if (!attempt.locked) {
    const bool locked = co_await write_lock_.lock_until(attempt.deadline);
    if (!locked) co_return errors::Text(std::string(texts::kWriteTimeout));
  }
  AsyncLockGuard hold(write_lock_);
  // Staged again when part of it is out already: the same bytes, as nobody else wrote meanwhile.
  StagingBuffer staging;  // in this coroutine's frame, which lives as long as the write
  const StagedFrame staged = Stage(frame, staging);
  WriteOutcome out = co_await WriteLocked(staged.span(), attempt.deadline, attempt.sent);
  co_return out.err;
}

}  // namespace vesk::websocket
