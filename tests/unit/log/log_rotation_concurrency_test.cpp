// Many writers on one log file while it rotates and its backups are compressed: no entry is lost,
// duplicated or split, and each writer's entries keep their order.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include "log/async_writer.h"
#include "log/file_pool.h"
#include "log/logger.h"
#include "log/request_loggers.h"
#include "support/log_fakes.h"
#include "support/temp_dir.h"

namespace vesk::log {
namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 400;

// Holds only the rotated files; callers pass the live path separately, since the newest entries
// may still be there.
std::vector<std::string> backups_of(const std::string& path) {
  std::vector<std::string> out;
  for (const BackupFile& b : ListBackups(path)) out.push_back(b.path);
  return out;
}

// Checks that every (thread, sequence) pair appears once, whole, and in order per thread.
void expect_complete(const std::vector<std::string>& lines) {
  static const std::regex entry(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[INFO\] writer (\d+) seq (\d+) payload x+$)");
  // A writer's first lookup yields 0, the sequence number it must start with. After seq 4 the map
  // holds 5, so a repeated 4 and a jump to 6 both fail the comparison.
  std::map<int, int> next;
  int total = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    // A fatal assertion here leaves only this helper, so the calling test still runs on after it.
    ASSERT_TRUE(std::regex_match(line, m, entry)) << "split or damaged entry: " << line;
    int writer = std::stoi(m[1]), seq = std::stoi(m[2]);
    ASSERT_EQ(seq, next[writer]) << "writer " << writer << " out of order or missing";
    next[writer] = seq + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kPerThread);
  // The order check alone would accept a writer whose last entries are gone, for example one
  // ending at 398; its count must reach 400.
  for (int w = 0; w < kThreads; ++w) EXPECT_EQ(next[w], kPerThread) << w;
}

void run_writers(Logger& base, bool own_copies) {
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    // The writer number is captured by value because the loop changes it while threads start. The
    // base logger can be captured by reference because all threads are joined before this function
    // returns.
    threads.emplace_back([&base, own_copies, w] {
      Logger copy(base);  // loggers of their own, writing the same path: one lock per file path
      Logger& l = own_copies ? copy : base;
      for (int i = 0; i < kPerThread; ++i) l.Info(nullptr, "writer", w, "seq", i, "payload", std::string(40, 'x'));
    });
  }
  for (auto& t : threads) t.join();
}

class RotationConcurrencyTest : public ::testing::Test {
 protected:
  // Each test gets its own pool, so open handles are not shared between tests; a failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    pool_ = std::make_shared<FilePool>();
  }
  Logger make(int flags) {
    Settings s;
    s.path = dir_.str();
    s.file = "busy.log";
    s.stdout_print = false;
    s.flags = flags;
    // An entry takes about 97 bytes, so 3200 of them come to roughly 300 KB, enough to fill a
    // 4096-byte file some 75 times.
    s.rotate_size = 4096;
    s.rotate_backup_compress = 1;
    Logger l(s);
    l.SetFilePool(pool_);
    return l;
  }
  testing::TempDir dir_;
  std::shared_ptr<FilePool> pool_;
};

TEST_F(RotationConcurrencyTest, SynchronousWritersAcrossRotationsAndCompression) {
  Logger l = make(40);
  std::atomic<bool> done{false};
  // Checks (compression of finished backups) run beside the writers, as the maintenance thread would.
  std::thread checker([&] {
    // The bound ends the loop even if the flag is never set.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      pool_->RunChecks(std::chrono::system_clock::now(), true);
      std::this_thread::yield();
    }
  });
  run_writers(l, true);
  done = true;
  checker.join();
  // A last pass after the join compresses backups finished after the checker's final round;
  // without it the .gz check below could meet a plain one.
  pool_->RunChecks(std::chrono::system_clock::now(), true);
  std::string path = dir_ / "busy.log";
  std::vector<std::string> backups = backups_of(path);
  // Guards against a run that hardly rotated and would pass without testing much.
  EXPECT_GT(backups.size(), 10u);
  for (const auto& b : backups) EXPECT_EQ(b.substr(b.size() - 3), ".gz") << b;
  expect_complete(testing::AllRotatedLines(path, backups));
}

TEST_F(RotationConcurrencyTest, AsynchronousWritersAcrossRotations) {
  Logger l = make(40 | flag::kAsync);
  run_writers(l, false);
  // Entries may still be queued when the writer threads have joined, so the flush must come before
  // the files are read.
  AsyncWriter::Instance().Flush();
  pool_->RunChecks(std::chrono::system_clock::now(), true);
  std::string path = dir_ / "busy.log";
  expect_complete(testing::AllRotatedLines(path, backups_of(path)));
}

TEST_F(RotationConcurrencyTest, IdleClosingBesideWriters) {
  Logger l = make(40);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    // "Now" far ahead: every handle counts as idle, so handles close while writers use the file.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      pool_->CloseIdle(std::chrono::system_clock::now() + std::chrono::hours(1));
      std::this_thread::yield();
    }
  });
  run_writers(l, true);
  done = true;
  // Joined before reading, so no handle is being closed while the lines are collected.
  closer.join();
  std::string path = dir_ / "busy.log";
  expect_complete(testing::AllRotatedLines(path, backups_of(path)));
}

TEST(RequestLoggersConcurrency, LoggersAreMadeOnceUnderConcurrentFirstUse) {
  Logger server;
  auto console = std::make_shared<testing::FakeConsole>();
  server.SetConsole(console);
  RequestLogSettings settings;
  settings.access_log_enabled = true;
  RequestLoggers loggers(server, settings);
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can fill its own slot without
  // a lock.
  std::vector<Logger*> seen(kThreads);
  for (int w = 0; w < kThreads; ++w) {
    threads.emplace_back([&, w] {
      RequestLogRecord r;
      r.status = 200;
      r.method = "GET";
      r.uri = "/x?password=p";
      loggers.Log(nullptr, r);
      seen[w] = &loggers.AccessLogger();
    });
  }
  for (auto& t : threads) t.join();
  for (Logger* l : seen) EXPECT_EQ(l, seen[0]);
  std::vector<std::string> writes = console->writes();
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(kThreads));
  // The space after the stars shows that nothing of the value follows the mask, and six stars for
  // a one-letter password show that its length is not revealed.
  for (const auto& w : writes) EXPECT_NE(w.find("/x?password=****** "), std::string::npos) << w;
}

}  // namespace
}  // namespace vesk::log
