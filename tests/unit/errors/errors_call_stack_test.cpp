// The stack capture of errors records exactly the frames that Boost.Stacktrace records, wherever it is
// called from: plain calls, deep recursion past the frame limit, other threads, library callbacks,
// coroutines on an io_context, signal handlers (where it hands over to Boost), and repeated captures that
// reuse the rules read before.
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "errors/call_stack.h"
#include "errors/error.h"
#include "errors/keep_frame.h"

namespace vesk::errors {
namespace {

struct Pair {
  Stack fast;
  Stack slow;
};

std::vector<const void*> addresses(const Stack& s) {
  std::vector<const void*> out;
  for (const auto& f : s) out.push_back(f.address());
  return out;
}

// Both captures taken in one function: their first frames are two call sites in it, the rest is the same.
VESK_NOINLINE Pair CaptureBoth(std::size_t skip, std::size_t max_depth) {
  Pair p{CaptureStack(skip, max_depth), CaptureStackSlowly(skip, max_depth)};
  VESK_KEEP_FRAME();
  return p;
}

void ExpectSameCallers(const Pair& p, const char* where) {
  std::vector<const void*> fast = addresses(p.fast), slow = addresses(p.slow);
  ASSERT_EQ(fast.size(), slow.size()) << where;
  ASSERT_GT(fast.size(), 1u) << where;
  for (std::size_t i = 1; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << where << ", frame " << i;
  // Frame 0: both in CaptureBoth, at its two calls.
  auto in_capture_both = [](const void* a) {
    auto start = reinterpret_cast<std::uintptr_t>(&CaptureBoth);
    auto at = reinterpret_cast<std::uintptr_t>(a);
    return at > start && at < start + 4096;
  };
  EXPECT_TRUE(in_capture_both(fast[0])) << where;
  EXPECT_TRUE(in_capture_both(slow[0])) << where;
}

// With skip 1 both start at CaptureBoth's caller, so the whole lists are equal.
void ExpectSame(const Pair& p, const char* where) {
  EXPECT_EQ(addresses(p.fast), addresses(p.slow)) << where;
  EXPECT_GT(p.fast.size(), 0u) << where;
}

TEST(CaptureStack, RecordsTheFramesBoostRecords) {
  ExpectSameCallers(CaptureBoth(0, 200), "plain");
  ExpectSame(CaptureBoth(1, 200), "skip 1");
  ExpectSame(CaptureBoth(3, 200), "skip 3");
  for (int i = 0; i < 3; ++i) ExpectSame(CaptureBoth(1, 200), "again, from the rules kept");
}

VESK_NOINLINE Pair Recurse(int depth, std::size_t max_depth) {
  if (depth == 0) return CaptureBoth(1, max_depth);
  Pair p = Recurse(depth - 1, max_depth);
  VESK_KEEP_FRAME();
  return p;
}

TEST(CaptureStack, DeepStacksStopAtTheLimit) {
  Pair p = Recurse(300, 200);
  EXPECT_EQ(p.fast.size(), 200u);
  ExpectSame(p, "300 deep, at most 200");
  ExpectSame(Recurse(10, 5), "10 deep, at most 5");
  ExpectSame(Recurse(10, 1000), "beyond the walk's own buffer");
}

TEST(CaptureStack, OnAnotherThread) {
  Pair p;
  std::thread([&] { p = Recurse(5, 200); }).join();
  ExpectSame(p, "std::thread");
}

int CompareCapturing(const void* a, const void* b) {
  static bool done = false;
  if (!done) {
    done = true;
    Pair p = CaptureBoth(1, 200);
    ExpectSame(p, "inside qsort");
  }
  return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(CaptureStack, ThroughTheCLibrary) {
  int values[] = {3, 1, 2};
  std::qsort(values, 3, sizeof(int), CompareCapturing);
  std::function<Pair()> f = [] { return CaptureBoth(1, 200); };
  ExpectSame(f(), "std::function");
}

TEST(CaptureStack, InsideACoroutine) {
  boost::asio::io_context io;
  Pair p;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        p = Recurse(2, 200);
        co_return;
      },
      boost::asio::detached);
  std::thread([&] { io.run(); }).join();
  ExpectSame(p, "coroutine");
}

#ifdef SIGUSR2  // POSIX signals only
Pair* g_signal_pair = nullptr;
void CapturingHandler(int) { *g_signal_pair = CaptureBoth(1, 200); }

TEST(CaptureStack, InsideASignalHandler) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a capture allocates, which ThreadSanitizer reports inside a signal handler";
#endif
  Pair p;
  g_signal_pair = &p;
  auto old = std::signal(SIGUSR2, CapturingHandler);
  std::raise(SIGUSR2);
  std::signal(SIGUSR2, old);
  ExpectSame(p, "signal handler");
}
#endif

VESK_NOINLINE ErrorPtr MakeError() {
  ErrorPtr e = NewCode(codes::ValidationFailed, "x");
  VESK_KEEP_FRAME();
  return e;
}

// An error's first frame is the call site of its maker; the frames beyond are those of a Boost capture.
TEST(CaptureStack, ErrorsStartAtTheirMakersCaller) {
  Stack slow = CaptureStackSlowly(0, 200);
  ErrorPtr e = MakeError();
  std::vector<const void*> got = addresses(*e->stack());
  std::vector<const void*> want = addresses(slow);
  ASSERT_EQ(got.size(), want.size() + 1);
  auto start = reinterpret_cast<std::uintptr_t>(&MakeError);
  auto first = reinterpret_cast<std::uintptr_t>(got[0]);
  EXPECT_TRUE(first > start && first < start + 512);
  for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(got[i + 1], want[i]) << i;
}

}  // namespace
}  // namespace vesk::errors
