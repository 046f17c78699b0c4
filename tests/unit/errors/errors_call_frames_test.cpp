// The frames an error holds: the addresses the capture records, inline up to CallFrames::kInline and on
// the heap past it; the stack object made of them on first use holds the same addresses, and every
// reader, on any thread, gets that one object.
#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors/call_frames.h"
#include "errors/call_stack.h"
#include "errors/error.h"
#include "errors/keep_frame.h"

namespace vesk::errors {
namespace {

std::vector<const void*> addresses(const Stack& s) {
  std::vector<const void*> out;
  for (const auto& f : s) out.push_back(f.address());
  return out;
}

std::vector<const void*> addresses(FrameAddresses a) { return {a.begin(), a.end()}; }

struct Captured {
  Stack stack;
  std::vector<const void*> frames;        // CaptureFrames' addresses
  std::vector<const void*> frames_stack;  // the stack object made of them
};

// Both captures in one function with skip 1: each starts at this function's caller.
VESK_NOINLINE Captured CaptureBoth(std::size_t max_depth) {
  Captured c{CaptureStack(1, max_depth), {}, {}};
  CallFrames frames;
  CaptureFrames(1, max_depth, frames);
  VESK_KEEP_FRAME();
  c.frames = addresses(frames.addresses());
  c.frames_stack = addresses(frames.stack());
  return c;
}

VESK_NOINLINE Captured Recurse(int depth, std::size_t max_depth) {
  if (depth == 0) return CaptureBoth(max_depth);
  Captured c = Recurse(depth - 1, max_depth);
  VESK_KEEP_FRAME();
  return c;
}

TEST(CallFrames, HoldTheFramesTheStackCaptureRecords) {
  struct Case {
    int depth;
    std::size_t max_depth;
    const char* what;
  };
  const Case cases[] = {
      {0, 200, "shallow: inline"},
      {static_cast<int>(CallFrames::kInline), 200, "deeper than the inline room"},
      {300, 200, "past the frame limit"},
      {10, 5, "a limit within the inline room"},
  };
  for (const Case& c : cases) {
    Captured got = Recurse(c.depth, c.max_depth);
    const std::vector<const void*> want = addresses(got.stack);
    EXPECT_GT(want.size(), 1u) << c.what;
    EXPECT_EQ(got.frames, want) << c.what;
    EXPECT_EQ(got.frames_stack, want) << c.what;
  }
  EXPECT_GT(Recurse(static_cast<int>(CallFrames::kInline), 200).frames.size(), CallFrames::kInline);
}

TEST(CallFrames, ReadLikeTheStackDumpTheyStandFor) {
  const CallFrames::Native three[] = {reinterpret_cast<CallFrames::Native>(0x1000),
                                      reinterpret_cast<CallFrames::Native>(0x2000),
                                      reinterpret_cast<CallFrames::Native>(0x3000)};
  for (std::size_t n : {0u, 1u, 2u, 3u}) {
    CallFrames frames;
    frames.Assign(three, n);
    const Stack dump = Stack::from_dump(three, n * sizeof(CallFrames::Native));
    EXPECT_EQ(addresses(frames.addresses()), addresses(dump)) << n << " addresses";
    EXPECT_EQ(addresses(frames.stack()), addresses(dump)) << n << " addresses";
  }
  CallFrames kept;
  kept.Assign(CaptureStack(0, 200));
  EXPECT_EQ(addresses(kept.addresses()), addresses(kept.stack())) << "a stack kept as it is";
}

TEST(CallFrames, OneStackObjectForEveryReader) {
  const ErrorPtr e = NewCode(codes::ValidationFailed, "x");
  ASSERT_TRUE(e->has_stack());
  const Stack* seen[4] = {};
  std::vector<std::thread> readers;
  for (const Stack*& s : seen) readers.emplace_back([&e, &s] { s = e->stack(); });
  for (std::thread& t : readers) t.join();
  for (const Stack* s : seen) EXPECT_EQ(s, e->stack());
  EXPECT_EQ(addresses(e->stack_addresses()), addresses(*e->stack()));
  EXPECT_FALSE(Text("x")->has_stack());
  EXPECT_TRUE(Text("x")->stack_addresses().empty());
}

}  // namespace
}  // namespace vesk::errors
