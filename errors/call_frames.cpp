/*
 * Keeps recorded addresses either inline or in the vector and builds the Boost stack on demand;
 * whether the vector is empty tells addresses() which store to read, so a stack that fits inline
 * must leave it empty.
 */
#include "errors/call_frames.h"

#include <utility>

namespace vesk::errors {

void CallFrames::Assign(const Native* frames, std::size_t count) {
  if (count == 1) count = 0;  // from_dump's reading of a buffer of one address
  if (count > kInline) {
    spilled_.assign(frames, frames + count);
  } else {
    for (std::size_t i = 0; i < count; ++i) inline_[i] = frames[i];
  }
  count_ = count;
}

void CallFrames::Assign(Stack stack) {
  spilled_.clear();
  for (const auto& f : stack) spilled_.push_back(f.address());
  count_ = spilled_.size();
  if (count_ <= kInline) {
    for (std::size_t i = 0; i < count_; ++i) inline_[i] = spilled_[i];
    spilled_.clear();
  }
  delete stack_.exchange(new Stack(std::move(stack)), std::memory_order_acq_rel);
}

const Stack& CallFrames::stack() const {
  if (const Stack* made = stack_.load(std::memory_order_acquire)) return *made;
  const FrameAddresses frames = addresses();
  auto* made = new Stack(Stack::from_dump(frames.data(), frames.size() * sizeof(Native)));
  const Stack* expected = nullptr;
  // A losing thread's exchange writes the winner's pointer into expected, so this copy can be
  // deleted and the winner's returned.
  if (stack_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made it first
  return *expected;
}

}  // namespace vesk::errors
