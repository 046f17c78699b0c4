// Writing: every frame goes out under the write lock and within a time limit; a write that runs out
// of time is cancelled on the stream.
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

}  // namespace

asio::awaitable<Conn::WriteOutcome> Conn::WriteLocked(const std::vector<asio::const_buffer>& bufs,
                                                       Clock::time_point deadline) {
  if (close_sent_) co_return WriteOutcome{WriteStatus::CloseSent, errors::Text(std::string(texts::kCloseSent))};
  if (write_broken_) co_return WriteOutcome{WriteStatus::Failed, write_broken_};

  auto watch = std::make_shared<WriteDeadline>(stream_.get_executor());
  watch->timer.expires_at(deadline);
  net::Stream* stream = &stream_;
  watch->timer.async_wait([watch, stream](const error_code& ec) {
    if (!ec && !watch->done) {
      watch->fired = true;
      stream->cancel();
    }
  });

  std::size_t total = asio::buffer_size(bufs);
  error_code ec;
  std::size_t written = co_await stream_.write(bufs, ec);
  watch->done = true;
  watch->timer.cancel();
  if (!ec) co_return WriteOutcome{};

  WriteOutcome out;
  if (watch->fired) {
    out = {WriteStatus::TimedOut, errors::Text(std::string(texts::kWriteTimeout))};
  } else if (IsTemporary(ec)) {
    out = {WriteStatus::Temporary, errors::Text(ec.message())};
  } else {
    out = {WriteStatus::Failed, errors::Text(ec.message())};
  }
  // Part of a frame went out: whatever follows would be read as garbage, so later writes fail.
  if (written > 0 && written < total) write_broken_ = out.err;
  co_return out;
}

asio::awaitable<Conn::WriteOutcome> Conn::WriteControl(Opcode op, std::string_view payload) {
  const Clock::time_point deadline = Clock::now() + kControlWriteLimit;
  const bool locked = co_await write_lock_.lock_until(deadline);
  if (!locked) {
    co_return WriteOutcome{WriteStatus::TimedOut, errors::Text(std::string(texts::kWriteTimeout))};
  }
  AsyncLockGuard hold(write_lock_);
  if (close_sent_) co_return WriteOutcome{WriteStatus::CloseSent, errors::Text(std::string(texts::kCloseSent))};

  ServerHeader header;
  const std::size_t header_size = EncodeServerHeader(header, op, payload.size());
  std::memcpy(write_buf_.data(), header.data(), header_size);
  std::memcpy(write_buf_.data() + header_size, payload.data(), payload.size());
  std::vector<asio::const_buffer> bufs{asio::buffer(write_buf_.data(), header_size + payload.size())};
  WriteOutcome out = co_await WriteLocked(bufs, deadline);
  if (op == Opcode::Close) close_sent_ = true;
  co_return out;
}

asio::awaitable<errors::ErrorPtr> Conn::WriteFrame(const PreparedFrame& frame, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  const bool locked = co_await write_lock_.lock_until(deadline);
  if (!locked) co_return errors::Text(std::string(texts::kWriteTimeout));
  AsyncLockGuard hold(write_lock_);

  // The header and the first payload bytes are staged together; the rest goes straight from the
  // shared message, all in one write.
  const std::string& payload = *frame.payload;
  const std::size_t staged = std::min(payload.size(), kWriteBufferSize);
  std::memcpy(write_buf_.data(), frame.header.data(), frame.header_size);
  std::memcpy(write_buf_.data() + frame.header_size, payload.data(), staged);
  std::vector<asio::const_buffer> bufs{asio::buffer(write_buf_.data(), frame.header_size + staged)};
  if (payload.size() > staged) bufs.push_back(asio::buffer(payload.data() + staged, payload.size() - staged));
  WriteOutcome out = co_await WriteLocked(bufs, deadline);
  co_return out.err;
}

}  // namespace vesk::websocket
