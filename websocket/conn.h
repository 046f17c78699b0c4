// One upgraded connection: reads whole messages (answering the control frames that arrive meanwhile)
// and writes frames under a write lock shared by data and control frames.
//
// Every operation runs on the stream's executor, except TryWriteFrame, which may be called from any
// thread; callers on other executors hop there first (see the chat hub). Reading is done by one task
// at a time; writes from any number of tasks and threads are serialised by the write lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include "errors/error.h"
#include "net/stream.h"
#include "websocket/async_mutex.h"
#include "websocket/buffer_pool.h"
#include "websocket/frame.h"

namespace vesk::websocket {

inline constexpr std::size_t kReadBufferSize = kPooledBufferSize;
inline constexpr std::size_t kWriteBufferSize = 512;
// The largest message a peer may send unless set otherwise; a longer one is refused with close code 1009.
inline constexpr std::uint32_t kReadLimit = 1 << 20;
// Time limits of a control frame (lock wait included) and of a chat message write.
inline constexpr std::chrono::seconds kControlWriteLimit{1};
inline constexpr std::chrono::seconds kMessageWriteLimit{10};

enum class MessageType { Text = 1, Binary = 2 };

struct Message {
  MessageType type = MessageType::Text;
  std::string data;
  errors::ErrorPtr err;  // set when reading has ended; type and data then mean nothing
};

class Conn {
 public:
  using Clock = std::chrono::steady_clock;

  // The stream must outlive the connection.
  explicit Conn(net::Stream& stream);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  boost::asio::any_io_executor get_executor() { return stream_.get_executor(); }

  // The next whole message. Once it gives an error, reading is over and later calls give it again.
  boost::asio::awaitable<Message> ReadMessage();
  // Waits, before ReadMessage, until the peer's next bytes are there (or the stream ends), so that an
  // idle connection waits in its caller's frame: no frame of the message reading, and no buffer, stays
  // alive meanwhile. Completes at once when bytes are buffered already, when reading has ended or when
  // the stream cannot wait without reading. Not a coroutine.
  boost::asio::awaitable<void> WaitForMessage();
  // The same wait for a caller that waits by itself, without a coroutine: gives back an idle buffer
  // and tells whether the next bytes are to be waited for (on the stream, readiness only); false when
  // bytes are buffered, reading has ended or the stream cannot wait so. The wait's outcome then goes
  // to IdleWaitDone before the next ReadMessage.
  bool PrepareIdleWait();
  void IdleWaitDone(const boost::system::error_code& ec);

  // Writes one prepared message as exactly one frame in one write, within `limit` (the wait for the
  // write lock included).
  boost::asio::awaitable<errors::ErrorPtr> WriteFrame(const PreparedFrame& frame,
                                                      Clock::duration limit = kMessageWriteLimit);

  // The same write begun on the caller's thread, whichever it is (the broadcaster's): when the write
  // lock is free and the stream can write at once, the frame goes out here and now. What the socket
  // does not take at once, or a stream that cannot write at once, is left to FinishFrame on the
  // connection's executor. The caller must keep the connection from being closed meanwhile.
  struct FrameAttempt {
    enum class State { Written, Failed, Unfinished };
    State state = State::Unfinished;
    errors::ErrorPtr err;  // Failed: the write's error, as WriteFrame would give it
    bool locked = false;   // Unfinished: the write lock is held, and `sent` bytes of the frame are out
    std::size_t sent = 0;
    Clock::time_point deadline;  // for the lock wait and the write together
  };
  FrameAttempt TryWriteFrame(const PreparedFrame& frame, Clock::time_point deadline);
  // Completes an Unfinished attempt; runs on the connection's executor. Gives the write's error.
  boost::asio::awaitable<errors::ErrorPtr> FinishFrame(const PreparedFrame& frame, FrameAttempt attempt);

  // Closes the network connection at once, without a close frame; harmless when already closed.
  void Close();

  // The largest message the peer may send from now on (kReadLimit until set).
  void set_read_limit(std::uint32_t bytes) { read_limit_ = bytes; }

  // Whether bytes have come from the peer since the last call (true at the first call: the handshake
  // has just come). Safe to call from any thread.
  bool TakeReceived() { return received_.exchange(false, std::memory_order_relaxed); }

  // Whether the connection holds a read buffer now (it does only while bytes wait in it, on a stream
  // that can wait for readiness).
  bool holds_read_buffer() const { return read_buf_ != nullptr; }

  // Ends reading with `err`: the read under way, or the next one, gives it (unless reading has ended
  // already), and the stream's pending operations are cancelled. The connection stays open.
  void EndReading(errors::ErrorPtr err);

 private:
  enum class WriteStatus { Ok, CloseSent, TimedOut, Temporary, Failed };
  struct WriteOutcome {
    WriteStatus status = WriteStatus::Ok;
    errors::ErrorPtr err;
  };
  struct FrameHeader {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
    std::array<std::uint8_t, 4> mask{};
  };

  // Reading.
  boost::asio::awaitable<Message> ReadWholeMessage();
  boost::asio::awaitable<boost::system::error_code> Fill(std::size_t n);
  boost::asio::awaitable<boost::system::error_code> ReadPayload(char* dst, std::size_t n);
  boost::asio::awaitable<errors::ErrorPtr> ReadFrameHeader(FrameHeader& h, bool in_message);
  boost::asio::awaitable<errors::ErrorPtr> HandleControl(const FrameHeader& h, std::string_view payload);
  boost::asio::awaitable<errors::ErrorPtr> ProtocolError(std::string text);
  errors::ErrorPtr NetworkError(const boost::system::error_code& ec) const;
  // Gives the read buffer back to the pool when it holds no bytes and the stream can wait without it.
  void ReleaseIdleReadBuffer();

  // Writing.
  // Where a frame's header and first payload bytes are put together for one write. The writer keeps
  // it (on its stack or in its coroutine frame) while the write is under way, so an idle connection
  // holds none.
  using StagingBuffer = std::array<std::uint8_t, kMaxServerHeader + kWriteBufferSize>;
  // A message frame's bytes as one write takes them: header and first payload bytes in `buf`, then
  // the rest of the payload. Under the write lock.
  struct StagedFrame {
    std::array<boost::asio::const_buffer, 2> bufs;
    std::size_t count = 0;
    std::span<const boost::asio::const_buffer> span() const { return {bufs.data(), count}; }
  };
  static StagedFrame Stage(const PreparedFrame& frame, StagingBuffer& buf);
  WriteOutcome Failure(const boost::system::error_code& ec, bool timed_out, std::size_t written, std::size_t total);
  boost::asio::awaitable<WriteOutcome> WriteControl(Opcode op, std::string_view payload);
  // Writes `bufs` under the write lock, `already` of their bytes having gone out before.
  boost::asio::awaitable<WriteOutcome> WriteLocked(std::span<const boost::asio::const_buffer> bufs,
                                                   Clock::time_point deadline, std::size_t already = 0);

  net::Stream& stream_;

  // Borrowed from the thread's pool while bytes are buffered; an idle connection on a stream that can
  // wait for readiness holds none. Bytes are at [read_begin_, read_end_).
  std::unique_ptr<PooledBuffer> read_buf_;
  std::size_t read_begin_ = 0;
  std::size_t read_end_ = 0;
  errors::ErrorPtr read_err_;
  boost::system::error_code idle_ec_;  // of the wait for a message's first bytes
  bool waited_ = false;                // WaitForMessage's wait comes before the next ReadMessage

  AsyncMutex write_lock_;
  // Guarded by write_lock_.
  bool close_sent_ = false;
  // Not guarded by the write lock; kept here, where the alignment of the next member leaves room.
  std::atomic<bool> received_{true};  // set by every read that gives bytes
  std::uint32_t read_limit_ = kReadLimit;
  errors::ErrorPtr write_broken_;  // a write stopped part-way; the stream's framing is lost
};

}  // namespace vesk::websocket
