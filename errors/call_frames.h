// The return addresses of a call stack as an error records them: the usual few dozen held in the error
// itself, so that making one costs no allocation of its own, and the stack object that resolving frames
// needs made only when something asks for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include <boost/stacktrace/stacktrace.hpp>

namespace vesk::errors {

using Stack = boost::stacktrace::stacktrace;
// Return addresses, innermost first.
using FrameAddresses = std::span<const void* const>;

class CallFrames {
 public:
  using Native = boost::stacktrace::frame::native_frame_ptr_t;
  // Stacks up to this deep are held inline; deeper ones on the heap.
  static constexpr std::size_t kInline = 48;

  CallFrames() = default;
  CallFrames(const CallFrames&) = delete;
  CallFrames& operator=(const CallFrames&) = delete;
  ~CallFrames() { delete stack_.load(std::memory_order_acquire); }

  // Records `count` return addresses, innermost first, as Stack::from_dump reads them (which makes
  // nothing of a single one). Called once, before the frames are shared.
  void Assign(const Native* frames, std::size_t count);
  // Records a stack captured some other way, as it is.
  void Assign(Stack stack);

  // The same addresses as stack() holds.
  FrameAddresses addresses() const { return {spilled_.empty() ? inline_ : spilled_.data(), count_}; }

  // The frames as Boost.Stacktrace's stack, made on the first call and kept; safe for concurrent access.
  const Stack& stack() const;

 private:
  std::size_t count_ = 0;
  Native inline_[kInline];
  std::vector<Native> spilled_;                       // only for stacks deeper than kInline
  mutable std::atomic<const Stack*> stack_{nullptr};  // owned; set once
};

}  // namespace vesk::errors
