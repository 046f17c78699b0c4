// A stream seen through a deadline that is applied to its TCP layer only when the first read or write
// starts, so that a request read entirely from bytes already buffered sets no timer at all.
#pragma once

#include <chrono>
#include <utility>

#include "net/beast_stream.h"

namespace vesk::net {

template <class S>
class DeadlineOnIo {
 public:
  using executor_type = typename S::executor_type;

  // `deadline` is the same instant a timer started now would have; never() means no limit.
  DeadlineOnIo(S& stream, std::chrono::steady_clock::time_point deadline, bool limited)
      : stream_(stream), deadline_(deadline), limited_(limited) {}

  executor_type get_executor() { return stream_.get_executor(); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    arm();
    return stream_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    arm();
    return stream_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  void arm() {
    if (armed_) return;
    armed_ = true;
    if (limited_) lowest_layer(stream_).expires_at(deadline_);
    else lowest_layer(stream_).expires_never();
  }

  S& stream_;
  std::chrono::steady_clock::time_point deadline_;
  bool limited_;
  bool armed_ = false;
};

}  // namespace vesk::net
