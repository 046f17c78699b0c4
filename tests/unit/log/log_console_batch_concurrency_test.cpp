// The console writer that gathers entries from many threads: the bytes come in the order the entries
// were handed in, nothing is lost or split, a direct write comes after everything posted before it, and
// what is pending when the process ends (at exit, at a quick exit, at a fatal entry) is written first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "log/console_batch.h"
#include "log/console_sink.h"
#include "log/logger.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "support/lines.h"
#include "support/system.h"

namespace vesk::log {
namespace {

std::string entry(int thread, int seq) {
  return "writer " + std::to_string(thread) + " seq " + std::to_string(seq) + " " + std::string(40, 'x') + "\n";
}

// A ConsoleBatch of the test's own writing into a pipe, whose other end a thread reads to the end.
class PipeBatch {
 public:
  PipeBatch() : pipe_(testing::MakePipe()) {
    reader_ = std::thread([this] { text_ = testing::ReadToEnd(pipe_.read); });
  }
  ~PipeBatch() { Finish(); }

  ConsoleBatch& batch() { return *batch_; }
  ConsoleBatch::Stream stream() const { return {pipe_.write, nullptr}; }
  // Ends the writer (writing what is pending) and the pipe; gives everything that came through.
  std::string Finish() {
    if (batch_) {
      batch_.reset();
      testing::Close(pipe_.write);
      reader_.join();
      testing::Close(pipe_.read);
    }
    return text_;
  }

 private:
  testing::Pipe pipe_;
  std::unique_ptr<ConsoleBatch> batch_ = std::make_unique<ConsoleBatch>();
  std::thread reader_;
  std::string text_;
};

// Each thread's entries complete and in its order; every entry whole.
void expect_each_in_order(const std::string& text, int threads, int per_thread) {
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  for (const std::string& line : testing::SplitLines(text)) {
    int thread = -1, seq = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d seq %d", &thread, &seq), 2) << "damaged: " << line;
    ASSERT_TRUE(thread >= 0 && thread < threads) << line;
    ASSERT_EQ(line + "\n", entry(thread, seq)) << "split or joined: " << line;
    ASSERT_EQ(seq, next[static_cast<std::size_t>(thread)]) << "writer " << thread << " out of order or missing";
    ++next[static_cast<std::size_t>(thread)];
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[static_cast<std::size_t>(t)], per_thread) << "writer " << t;
}

TEST(ConsoleBatch, EntriesHandedInOneAfterTheOtherByDifferentThreadsComeInThatOrder) {
  // A turn passes from thread to thread: entry k is posted by thread k % 4 once entry k - 1 is in.
  constexpr int kThreads = 4, kEntries = 4000;
  PipeBatch out;
  std::atomic<int> turn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = t; k < kEntries; k += kThreads) {
        while (turn.load() != k) std::this_thread::yield();
        out.batch().Post(out.stream(), entry(0, k));
        turn.store(k + 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string expected;
  for (int k = 0; k < kEntries; ++k) expected += entry(0, k);
  EXPECT_EQ(out.Finish(), expected);
}

TEST(ConsoleBatch, ManyThreadsPostingAndWritingAtOnceLoseNothingAndSplitNothing) {
  constexpr int kThreads = 8, kPerThread = 5000;
  PipeBatch out;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string error;
      for (int k = 0; k < kPerThread; ++k) {
        // Every 100th entry of each thread goes the direct way, between its posted ones.
        if (k % 100 == 99) ASSERT_TRUE(out.batch().Write(out.stream(), entry(t, k), &error)) << error;
        else out.batch().Post(out.stream(), entry(t, k));
      }
    });
  }
  for (auto& th : threads) th.join();
  expect_each_in_order(out.Finish(), kThreads, kPerThread);
}

TEST(ConsoleBatch, ADirectWriteComesAfterWhatWasPostedBeforeItAndFlushWritesThePending) {
  ConsoleBatch batch;
  testing::Pipe first = testing::MakePipe(), second = testing::MakePipe();
  batch.Post({first.write, nullptr}, "one\n");
  batch.Post({first.write, nullptr}, "two\n");
  std::string error;
  ASSERT_TRUE(batch.Write({first.write, nullptr}, "three\n", &error)) << error;
  testing::Close(first.write);  // everything is in the pipe once Write has returned
  EXPECT_EQ(testing::ReadToEnd(first.read), "one\ntwo\nthree\n");
  batch.Post({second.write, nullptr}, "four\n");
  batch.Flush();
  testing::Close(second.write);
  EXPECT_EQ(testing::ReadToEnd(second.read), "four\n");
  testing::Close(first.read);
  testing::Close(second.read);
}

// The storage of a written entry comes back through TakeBuffer, empty and with its room; an entry
// composed in it that is smaller than the one before carries nothing of that one, and storage above
// kMaxSpareCapacity is not kept.
TEST(ConsoleBatch, TheStorageOfWrittenEntriesIsHandedBackEmpty) {
  PipeBatch out;
  const std::string big = std::string(6000, 'b') + "\n";
  const std::string huge = std::string(ConsoleBatch::kMaxSpareCapacity + 100, 'h') + "\n";
  EXPECT_EQ(out.batch().TakeBuffer().capacity(), std::string().capacity());  // nothing written yet
  out.batch().Post(out.stream(), big);
  out.batch().Flush();
  std::string reused = out.batch().TakeBuffer();
  EXPECT_TRUE(reused.empty());
  EXPECT_GE(reused.capacity(), big.size());
  reused += "small\n";
  out.batch().Post(out.stream(), std::move(reused));
  out.batch().Flush();
  out.batch().Post(out.stream(), huge);
  out.batch().Flush();
  EXPECT_LT(out.batch().TakeBuffer().capacity(), ConsoleBatch::kMaxSpareCapacity);
  EXPECT_EQ(out.Finish(), big + "small\n" + huge);
}

// Every written entry's storage comes back, whether one busy batch wrote many entries (more than a
// thread takes at a time) or many quiet batches wrote one each (more of them than there is room for
// packs of their own).
TEST(ConsoleBatch, KeepsTheStorageOfEveryEntryOfBusyAndQuietBatches) {
  struct Case {
    int entries_per_batch;
    int batches;
  };
  const Case cases[] = {
      {10 * static_cast<int>(ConsoleBatch::kSparesPerTake) + 3, 1},
      {1, static_cast<int>(ConsoleBatch::kMaxPacks) + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("entries per batch " + std::to_string(c.entries_per_batch));
    PipeBatch out;
    const std::string line = std::string(300, 'k') + "\n";
    std::string expected;
    for (int b = 0; b < c.batches; ++b) {
      for (int e = 0; e < c.entries_per_batch; ++e) {
        out.batch().Post(out.stream(), line);
        expected += line;
      }
      out.batch().Flush();
    }
    const int written = c.entries_per_batch * c.batches;
    std::vector<std::string> taken;
    for (int i = 0; i < written; ++i) taken.push_back(out.batch().TakeBuffer());
    int with_room = 0;
    for (const std::string& t : taken) with_room += t.empty() && t.capacity() >= line.size() ? 1 : 0;
    EXPECT_EQ(with_room, written);
    // The storage taken and not posted is the thread's own, and a later post puts an entry on it.
    out.batch().Post(out.stream(), "last\n");
    EXPECT_EQ(out.Finish(), expected + "last\n");
  }
}

// Posts kPerThread entries from each of four threads to standard error through the process's writer.
void post_from_threads(int per_thread) {
  std::shared_ptr<ConsoleSink> err = StderrSink();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < per_thread; ++k) err->Post(entry(t, k));
    });
  }
  for (auto& th : threads) th.join();
}

// Standard error of a death test's child: the posted entries complete and in order, then `last`.
class AllPostedThen : public ::testing::MatcherInterface<const std::string&> {
 public:
  AllPostedThen(int per_thread, std::string last) : per_thread_(per_thread), last_(std::move(last)) {}

  bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override {
    std::string posted = text;
    if (!last_.empty()) {
      std::size_t at = text.rfind(last_);
      if (at == std::string::npos || at + last_.size() != text.size()) return false;
      posted = text.substr(0, text.rfind('\n', at - 1) + 1);
    }
    std::vector<int> next(4, 0);
    for (const std::string& line : testing::SplitLines(posted)) {
      int thread = -1, seq = -1;
      if (std::sscanf(line.c_str(), "writer %d seq %d", &thread, &seq) != 2) continue;  // gtest's own lines
      if (thread < 0 || thread > 3 || seq != next[static_cast<std::size_t>(thread)]) return false;
      ++next[static_cast<std::size_t>(thread)];
    }
    for (int n : next) {
      if (n != per_thread_) return false;
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "every posted entry, complete and in order, then \"" << last_ << "\"";
  }

 private:
  int per_thread_;
  std::string last_;
};

::testing::Matcher<const std::string&> all_posted_then(int per_thread, std::string last) {
  return ::testing::MakeMatcher(new AllPostedThen(per_thread, std::move(last)));
}

void end_with_exit() { std::exit(0); }
void end_with_quick_exit() { platform::QuickExit(0); }
void end_with_fatal_entry() {
  Settings s;
  s.flags = 0;  // the entry's text only
  Logger logger(s);
  logger.SetConsole(StderrSink());
  logger.Fatal(nullptr, "the end", EntryOptions{.header = false, .stack = false});
}

struct ExitCase {
  const char* name;
  void (*end)();
  int status;
  const char* last;  // what follows the posted entries
};

const ExitCase kExits[] = {
    {"StdExit", end_with_exit, 0, ""},
    {"QuickExit", end_with_quick_exit, 0, ""},
    {"FatalEntry", end_with_fatal_entry, 1, "the end\n"},
};

class ConsoleBatchAtExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ConsoleBatchAtExit, EverythingPostedBeforeTheEndIsWrittenFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase& c = GetParam();
  EXPECT_EXIT(
      {
        post_from_threads(2000);
        c.end();
      },
      ::testing::ExitedWithCode(c.status), all_posted_then(2000, c.last));
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleBatchAtExit, ::testing::ValuesIn(kExits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vesk::log
