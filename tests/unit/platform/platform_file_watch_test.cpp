// The file watch on every system: a write, a replacement by rename and a removal of the watched file
// each reach its callback with the path as it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_watch.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("watched.yaml", "a: 1").string();
    ASSERT_EQ(watcher_.Watch(path_,
                             [this](const std::string& p) {
                               std::lock_guard lock(mu_);
                               seen_.push_back(p);
                             }),
              nullptr);
  }

  // Waits until a callback has come after the ones counted before `change` ran.
  bool Fires(const std::function<void()>& change) {
    std::size_t before = calls();
    change();
    return testing::WaitFor([&] { return calls() > before; }, std::chrono::seconds(20));
  }

  std::size_t calls() {
    std::lock_guard lock(mu_);
    return seen_.size();
  }

  testing::TempDir dir_;
  std::string path_;
  std::mutex mu_;
  std::vector<std::string> seen_;
  // Last, so that it is destroyed first: its thread ends before what the callback touches goes away.
  FileWatcher watcher_;
};

TEST_F(FileWatchTest, AWriteFiresWithThePathAsGiven) {
  EXPECT_TRUE(Fires([&] { dir_.Write("watched.yaml", "a: 2"); }));
  std::lock_guard lock(mu_);
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back(), path_);
}

TEST_F(FileWatchTest, AReplacementByRenameFiresAndIsWatchedAfterwards) {
  EXPECT_TRUE(Fires([&] {
    fs::path next = dir_.Write("watched.yaml.new", "a: 3");
    fs::rename(next, path_);
  }));
  // The file now under the name is the one watched.
  EXPECT_TRUE(Fires([&] { dir_.Write("watched.yaml", "a: 4"); }));
}

TEST_F(FileWatchTest, ARemovalFires) {
  EXPECT_TRUE(Fires([&] { fs::remove(path_); }));
}

TEST(FileWatch, AStoppedWatcherTakesNoMoreFiles) {
  testing::TempDir dir;
  FileWatcher watcher;
  watcher.Stop();
  auto err = watcher.Watch(dir.Write("x", "").string(), [](const std::string&) {});
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->text().find("the file watcher is stopped"), std::string::npos) << err->text();
}

}  // namespace
}  // namespace vesk::platform
