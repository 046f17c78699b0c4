/*
 * Checks that file changes reach a watching Store and the FileWatcher callbacks, and that both
 * hold up under threads. The Store tests load a tree, change the file by writing, renaming,
 * removing or appending, and wait until the cached tree is gone before they read the new value.
 * The FileWatcher tests count callbacks directly. Notifications arrive some time after the change,
 * so the tests poll with WaitFor instead of checking at once. Where nothing should happen, an
 * event on a second, sentinel file marks the moment to look.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config/store.h"
#include "platform/file_watch.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vesk::config {
namespace {

using json::Value;
using testing::TempDir;
using testing::WaitFor;

// Appends without truncating or closing in between: the kernel reports only a modification.
void AppendInPlace(const std::string& path, const std::string& text) {
  // Mode "a" keeps the old content and writes at the end. The text sits in the stdio buffer until
  // fclose, so the file has changed by the time this function returns.
  std::FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

StoreOptions Watched(const TempDir& dir) {
  StoreOptions o;
  o.working_dir = dir.str();
  o.watch = true;
  return o;
}

TEST(Watch, AChangeDropsTheCachedTree) {
  TempDir dir;
  dir.Write("config.yaml", "a: 1");
  Store store(Watched(dir));
  EXPECT_EQ(store.MustGet("a"), Value::number("1"));
  ASSERT_TRUE(store.Cached());
  dir.Write("config.yaml", "a: 2");
  // The drop comes some time after the write. Until then MustGet may still answer 1 from the
  // cached tree, so the read of the new value has to come after this wait.
  ASSERT_TRUE(WaitFor([&] { return !store.Cached(); }));
  EXPECT_EQ(store.MustGet("a"), Value::number("2"));
}

TEST(Watch, AReplacementByRenameDropsTheCachedTree) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  Store store(Watched(dir));
  EXPECT_EQ(store.MustGet("a"), Value::number("1"));
  // Two rounds, because each rename puts a different file under the name. A watch tied to the
  // first file could notice round 2 and then miss round 3.
  for (int round = 2; round <= 3; ++round) {
    std::string next = dir.Write("config.yaml.new", "a: " + std::to_string(round)).string();
    std::filesystem::rename(next, path);
    ASSERT_TRUE(WaitFor([&] { return !store.Cached(); })) << round;
    EXPECT_EQ(store.MustGet("a"), Value::number(std::to_string(round)));
  }
}

TEST(Watch, RemovalDropsTheCachedTree) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  Store store(Watched(dir));
  EXPECT_TRUE(store.MustGet("a").has_value());
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitFor([&] { return !store.Cached(); }));
  EXPECT_FALSE(store.Available());
  EXPECT_EQ(store.MustGet("a"), std::nullopt);
}

TEST(Watch, ChangesToOtherFilesKeepTheCache) {
  TempDir dir;
  dir.Write("config.yaml", "a: 1");
  Store store(Watched(dir));
  ASSERT_TRUE(store.MustGet("a").has_value());
  // A sentinel watch on another file shows when its events have been handled.
  platform::FileWatcher sentinel;
  // Atomic because the callback may add to it on another thread while the test polls it.
  std::atomic<int> seen{0};
  std::string other = dir.Write("other.txt", "x").string();
  ASSERT_EQ(sentinel.Watch(other, [&](const std::string&) { ++seen; }), nullptr);
  dir.Write("other.txt", "y");
  ASSERT_TRUE(WaitFor([&] { return seen.load() > 0; }));
  EXPECT_TRUE(store.Cached());
}

TEST(Watch, AFileMadeAgainAfterRemovalIsWatchedForItsWrites) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  Store store(Watched(dir));
  EXPECT_EQ(store.MustGet("a"), Value::number("1"));
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitFor([&] { return !store.Cached(); }));
  dir.Write("config.yaml", "a: 2");
  ASSERT_TRUE(WaitFor([&] {
    auto v = store.MustGet("a");
    return v && *v == Value::number("2");
  }));
  // The polled read above has cached a tree without b, so b can appear only after that tree is
  // dropped. The append opens the file made after the removal, which checks that the new file's
  // writes are noticed and not just its creation.
  AppendInPlace(path, "\nb: 3");
  EXPECT_TRUE(WaitFor([&] {
    auto v = store.MustGet("b");
    return v && *v == Value::number("3");
  }));
}

TEST(Watch, ConcurrentFirstAccessLoadsOnce) {
  TempDir dir;
  dir.Write("config.json", R"({"a": 1})");
  Store store(Watched(dir));
  constexpr int kThreads = 8;
  std::vector<TreePtr> got(kThreads);
  // A starting gate: each thread counts itself in and spins until all eight are there, so that the
  // first Tree calls fall as close together as possible.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread writes only its own slot and the vector never grows meanwhile, so no lock is
      // needed; the joins come before the slots are read.
      got[i] = store.Tree().first;
    });
  }
  for (auto& t : threads) t.join();
  // Equal pointers mean that all threads got one shared tree. The null check after it is needed
  // too, since eight failed loads would also compare equal.
  for (const auto& tree : got) EXPECT_EQ(tree, got[0]);
  ASSERT_NE(got[0], nullptr);
}

// Readers on several threads while the file is rewritten: each read sees a whole tree, old or new.
TEST(Watch, ReadersSeeWholeTreesWhileTheFileChanges) {
  TempDir dir;
  std::string path = dir.Write("config.json", R"({"n": 0, "same": "yes"})").string();
  Store store(Watched(dir));
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto [tree, err] = store.Tree();
        // The order matters: the tree is searched only when there is no error, because a failed
        // load gives a null tree. Failures are counted here and checked once on the main thread.
        if (err || !tree->find("n") || !tree->find("same")) ++failures;
      }
    });
  }
  std::thread writer([&] {
    for (int i = 1; i <= 50; ++i) {
      std::string next = dir.Write("config.json.new", R"({"n": )" + std::to_string(i) + R"(, "same": "yes"})").string();
      std::filesystem::rename(next, path);  // atomic: a reader never sees half a file
    }
  });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The writer is done, but the notice of its last rename may still be on its way, so a tree with
  // an earlier n can be served for a moment before 50 appears.
  ASSERT_TRUE(WaitFor([&] {
    auto v = store.MustGet("n");
    return v && *v == Value::number("50");
  }));
}

TEST(FileWatcher, CallsBackForItsFileAndStopsCleanly) {
  TempDir dir;
  std::string path = dir.Write("watched.txt", "1").string();
  // The counter, the string and the mutex are declared before the watcher, so they are destroyed
  // after it and the callback never refers to dead locals.
  std::atomic<int> calls{0};
  std::string seen_path;
  std::mutex mu;
  platform::FileWatcher watcher;
  ASSERT_EQ(watcher.Watch(path,
                          [&](const std::string& p) {
                            // The path string needs the lock because the callback and the test may
                            // touch it on different threads. The counter goes up last, so once it
                            // is above 0 the path has been set.
                            std::lock_guard lock(mu);
                            seen_path = p;
                            ++calls;
                          }),
            nullptr);
  dir.Write("watched.txt", "2");
  ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen_path, path);
  }
  watcher.Stop();
  watcher.Stop();  // twice is fine
  int after_stop = calls.load();
  dir.Write("watched.txt", "3");
  // A stopped watcher cannot be used again: Watch returns an error that mentions "stopped" instead
  // of adding the callback.
  auto err = watcher.Watch(path, [](const std::string&) {});
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->text().find("stopped"), std::string::npos);
  EXPECT_EQ(calls.load(), after_stop);
}

// Every way the watched name can get new content calls back, also for a file that is new under the
// name (made after the watch began, or renamed over the old one) and is then written in place.
TEST(FileWatcher, EveryWayTheFileCanChangeCallsBack) {
  TempDir dir;
  std::string path = dir.str() + "/config.yaml";
  std::atomic<int> calls{0};
  platform::FileWatcher watcher;
  // The file may be absent when the watch begins, as long as its directory exists; a missing
  // directory makes Watch fail.
  ASSERT_EQ(watcher.Watch(path, [&](const std::string&) { ++calls; }), nullptr);  // no file yet
  auto expect_call = [&](const char* step, auto change) {
    // The count is taken before the change, so each step waits for a further call. Waiting for a
    // count above 0 would pass at once from the second step on.
    int before = calls.load();
    change();
    EXPECT_TRUE(WaitFor([&] { return calls.load() > before; })) << step;
  };
  expect_call("create", [&] { dir.Write("config.yaml", "a: 1"); });
  expect_call("append to the created file", [&] { AppendInPlace(path, "\nb: 1"); });
  expect_call("rewrite in place", [&] { dir.Write("config.yaml", "a: 2"); });
  expect_call("append in place", [&] { AppendInPlace(path, "\nb: 2"); });
  // The inner Write makes the new file and returns its path, and only then does the rename put it
  // over the watched name.
  expect_call("rename over", [&] { std::filesystem::rename(dir.Write("config.yaml.new", "a: 3"), path); });
  expect_call("append to the renamed file", [&] { AppendInPlace(path, "\nb: 3"); });
  expect_call("delete", [&] { std::filesystem::remove(path); });
  expect_call("create again", [&] { dir.Write("config.yaml", "a: 4"); });
  expect_call("append to the new file", [&] { AppendInPlace(path, "\nb: 4"); });
}

// Writes to other files of the directory (a log kept open next to the configuration) call nothing back;
// a second watch on a file elsewhere shows when the events before it have been handled.
TEST(FileWatcher, WritesToOtherFilesOfTheDirectoryCallNothingBack) {
  TempDir dir;
  TempDir elsewhere;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  std::string sentinel = elsewhere.Write("sentinel.txt", "0").string();
  std::atomic<int> calls{0};
  std::atomic<int> sentinel_calls{0};
  platform::FileWatcher watcher;
  ASSERT_EQ(watcher.Watch(path, [&](const std::string&) { ++calls; }), nullptr);
  ASSERT_EQ(watcher.Watch(sentinel, [&](const std::string&) { ++sentinel_calls; }), nullptr);
  std::string log = dir.Write("vesk.log", "").string();
  std::FILE* f = std::fopen(log.c_str(), "a");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 100; ++i) {
    std::fputs("a line\n", f);
    // Flushing after each line turns the loop into 100 separate writes to the open log instead of
    // one large write at fclose.
    std::fflush(f);
  }
  std::fclose(f);
  AppendInPlace(sentinel, "1");
  ASSERT_TRUE(WaitFor([&] { return sentinel_calls.load() > 0; }));
  EXPECT_EQ(calls.load(), 0);
  // Shows that the watch is still alive, so the zero just checked did not come from a watch that
  // had stopped working.
  AppendInPlace(path, "\nb: 1");
  EXPECT_TRUE(WaitFor([&] { return calls.load() > 0; }));
}

TEST(FileWatcher, AFileInAMissingDirectoryCannotBeWatched) {
  TempDir dir;
  platform::FileWatcher watcher;
  auto err = watcher.Watch(dir.str() + "/missing/config.yaml", [](const std::string&) {});
  ASSERT_NE(err, nullptr);
  // Only the start of the message is compared; the reason after "failed: " is left open.
  EXPECT_EQ(err->text().rfind("watching \"" + dir.str() + "/missing/config.yaml\" failed: ", 0), 0u) << err->text();
}

// Many stores made and destroyed while their files change: destruction waits for the watcher thread.
TEST(FileWatcher, StoresComeAndGoWhileFilesChange) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Rewrites the file up to 200 times, or until the main thread has finished with its 20 stores,
    // so that changes fall into the making, loading and destroying of stores.
    for (int i = 0; i < 200 && !stop; ++i) dir.Write("config.yaml", "a: " + std::to_string(i));
  });
  for (int i = 0; i < 20; ++i) {
    Store store(Watched(dir));
    (void)store.Tree();
  }
  // The writer uses dir and stop by reference, so it must be told to end and be joined before
  // either goes out of scope.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vesk::config
