// What an idle chat connection costs on the heap: the connection (which holds no byte buffer while idle),
// the coroutine frames of its waiting read and its entry in the hub, measured over many connections.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "internal/service/websocket_service.h"
#include "support/fake_stream.h"
#include "support/fake_upgrade_request.h"
#include "support/io_run.h"

namespace vesk::testing {
namespace {

// The heap is measured through glibc's allocator statistics; elsewhere the test skips.
#if defined(__GLIBC__)
constexpr bool kHeapMeasured = true;
std::size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}
void ReturnFreedMemory() { malloc_trim(0); }
#else
constexpr bool kHeapMeasured = false;
std::size_t HeapInUse() { return 0; }
void ReturnFreedMemory() {}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(IdleMemory, AnIdleConnectionStaysSmall) {
  if (kSanitized) GTEST_SKIP() << "sanitizers replace the allocator";
  if (!kHeapMeasured) GTEST_SKIP() << "no allocator statistics to measure the heap with";
  constexpr int kConnections = 2000;
  asio::io_context io;
  service::ChatHub hub;
  std::vector<std::unique_ptr<FakeStream>> streams;
  std::vector<std::unique_ptr<FakeUpgradeRequest>> requests;
  streams.reserve(kConnections);
  requests.reserve(kConnections);

  // The test doubles themselves, waiting in a read, are measured apart.
  std::size_t before_fakes = HeapInUse();
  for (int i = 0; i < kConnections; ++i) {
    streams.push_back(std::make_unique<FakeStream>(io.get_executor()));
    requests.push_back(std::make_unique<FakeUpgradeRequest>(UpgradeHeader(), streams.back().get()));
  }
  std::size_t fakes = HeapInUse() - before_fakes;

  std::size_t before = HeapInUse();
  int finished = 0;
  for (int i = 0; i < kConnections; ++i) {
    asio::co_spawn(io, service::WebsocketService::Serve(*requests[i], hub),
                   [&finished](std::exception_ptr) { ++finished; });
  }
  ASSERT_TRUE(RunUntil(io, [&] {
    int reading = 0;
    for (auto& s : streams) reading += s->read_pending() ? 1 : 0;
    return reading == kConnections;
  }));
  for (auto& s : streams) s->TakeWritten();  // the 101 answers are the fake's, not the connection's
  ReturnFreedMemory();
  std::size_t per_connection = (HeapInUse() - before) / kConnections;
  RecordProperty("bytes_per_idle_connection", static_cast<int>(per_connection));
  std::printf("heap per idle connection: %zu bytes (test doubles: %zu)\n", per_connection, fakes / kConnections);
  EXPECT_LE(per_connection, 4096u);

  ::testing::internal::CaptureStderr();
  for (auto& s : streams) s->FinishInput();
  ASSERT_TRUE(RunUntil(io, [&] { return finished == kConnections; }));
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::testing
