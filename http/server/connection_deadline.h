// One deadline per connection instead of a timer per read and write.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/system/error_code.hpp>

#include "net/beast_stream.h"

namespace vesk::http {

// The time limit of whatever the connection does now: when it passes, the connection's socket is closed
// (its pending read or write then fails), as Beast's timed stream does. One timer serves every limit
// of the connection's life: it is armed when a limit begins and finds no earlier wait, and a later
// limit that replaces an earlier one is only stored (the timer, when it fires early, waits again for
// the stored one), so a keep-alive request moves its limits without a timer operation.
//
// Not safe for concurrent access: used on the connection's executor only. Once this object is gone, a
// late completion of its timer touches nothing but its own state.
class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // The limit closes `socket`, which must outlive this object or be let go first by Stop.
  explicit ConnectionDeadline(net::PlainSocket& socket);
  explicit ConnectionDeadline(net::TcpStream& tcp) : ConnectionDeadline(tcp.socket()) {}
  ~ConnectionDeadline();
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  // The connection closes at `at`, unless another call changes the limit first.
  void Set(Clock::time_point at);
  // A limit of `limit_ns` from now; none when it is 0 or less.
  void SetAfter(std::int64_t limit_ns);
  // The same from `now`, a reading of Clock the caller has already taken.
  void SetAfter(std::int64_t limit_ns, Clock::time_point now);
  // No limit.
  void Clear();
  // No limit from now on, and the timer and its state given back (the connection now belongs to
  // someone else, or ends).
  void Stop();

  // True once the limit has closed the connection.
  bool expired() const;
  // `ec` as Beast's timed stream gives it: the failure of an operation that the limit cut is its timeout.
  boost::system::error_code Translate(boost::system::error_code ec) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // null once stopped
  bool expired_ = false;          // kept from the state when it is given back
};

}  // namespace vesk::http
