// File destinations: patterns, permissions, pooled handles, rotation, compression, the asynchronous
// worker and flushing at exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "log/async_writer.h"
#include "log/file_pool.h"
#include "log/logger.h"
#include "log/rotation.h"
#include "support/log_fakes.h"
#include "support/temp_dir.h"

namespace vesk::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeConsole;
using testing::FixedClock;
using testing::FixedTime;
using testing::ReadFile;
using testing::SplitLines;
using testing::TempDir;

// Logger and pool run on the same fixed clock, which is why the tests can spell out whole file
// names and whole lines.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseZone();
    // The expected console bytes contain colour codes, so the variables that commonly control
    // terminal colour are set to known values instead of being inherited from the caller's shell.
    testing::UnsetEnv("NO_COLOR");
    testing::SetEnv("TERM", "xterm");
    ASSERT_FALSE(dir_.path().empty());
    pool_ = std::make_shared<FilePool>(FixedClock());
    console_ = std::make_shared<FakeConsole>(true);
  }

  // Only an empty path is replaced by the temporary directory. Console, clock and pool must be in
  // place before the first entry, or it would not go to the objects the tests inspect.
  Logger make(Settings s = Settings{}) {
    if (s.path.empty()) s.path = dir_.str();
    Logger l(std::move(s));
    l.SetConsole(console_);
    l.SetClock(FixedClock());
    l.SetFilePool(pool_);
    return l;
  }

  // Declared first and so destroyed last, after the fixture has let go of its pool and console.
  TempDir dir_;
  std::shared_ptr<FilePool> pool_;
  std::shared_ptr<FakeConsole> console_;
};

TEST_F(FileTest, DefaultPatternConsoleFirstThenFileWithoutColour) {
  Logger l = make();
  l.Info(nullptr, "to both");
  // The same entry is rendered once for each destination: the level tag is coloured on the console
  // and plain in the file.
  EXPECT_EQ(console_->all(), "2025-01-31 09:05:07.042 \x1b[32m[INFO]\x1b[0m to both\n");
  EXPECT_EQ(ReadFile(dir_ / "2025-01-31.log"), "2025-01-31 09:05:07.042 [INFO] to both\n");
}

TEST_F(FileTest, WriterColourEnableColoursFilesToo) {
  Settings s;
  s.writer_color_enable = true;
  s.stdout_print = false;
  Logger l = make(s);
  l.Info(nullptr, "x");
  EXPECT_EQ(ReadFile(dir_ / "2025-01-31.log"), "2025-01-31 09:05:07.042 \x1b[32m[INFO]\x1b[0m x\n");
  EXPECT_EQ(console_->all(), "");
}

// Text outside braces is copied and each letter inside is replaced by a part of the time. {y-n-j}
// gives 25-1-31 without padding, and {H-i-s}{u} gives 09-05-07 followed by .042, so the dot comes
// from {u}.
TEST_F(FileTest, PatternsNameTheFile) {
  struct Case {
    const char* pattern;
    const char* name;
  };
  const Case cases[] = {
      {"access-{Ymd}.log", "access-20250131.log"},
      {"{Y}/{m}/{d}.log", "2025/01/31.log"},  // missing directories are made
      {"server.log", "server.log"},
      {"{y-n-j}_{H-i-s}{u}.txt", "25-1-31_09-05-07.042.txt"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.file = c.pattern;
    Logger l = make(s);
    // The pattern doubles as the message, which shows that braces in an entry's text are not
    // expanded.
    l.Print(nullptr, c.pattern);
    EXPECT_EQ(ReadFile(dir_ / c.name), std::string("2025-01-31 09:05:07.042 ") + c.pattern + "\n") << c.name;
    EXPECT_EQ(l.FilePath(FixedTime()), dir_ / c.name);
  }
}

// Log files and their compressed backups are the owner's to write and the group's to read; the umask
// may take more away, never add.
struct ModeCase {
  const char* name;
  unsigned umask;
  // This is 0640 with the umask's bits cleared: 022 takes away nothing that 0640 has, 077 leaves
  // 0600, and 0266 removes the owner's write and the group's read, leaving 0400.
  unsigned expected;
};

class FileModeTest : public FileTest, public ::testing::WithParamInterface<ModeCase> {};

unsigned mode_of(const fs::path& p) {
  // A non-fatal check, because a function that returns a value cannot use ASSERT.
  EXPECT_TRUE(fs::exists(p)) << p;
  return testing::FileMode(p);
}

TEST_P(FileModeTest, LogFilesAndBackupsAreCreatedForOwnerAndGroupOnly) {
  if (!testing::FileModesExist()) GTEST_SKIP() << "files have no POSIX permission bits here";
  // The umask belongs to the whole process. It is set before any file is made and put back before
  // the first assertion, so a failed ASSERT cannot leave it in force for later tests.
  unsigned old = testing::SetUmask(GetParam().umask);
  Logger l = make();
  l.Info(nullptr, "x");
  std::ofstream(dir_ / "b.log") << "backup";
  std::string error;
  // The source was made by a plain stream, which under umask 0 gives it 0666 on POSIX systems. The
  // expected 0640 therefore shows that the backup does not take over its source's mode.
  bool compressed = CompressFile(dir_ / "b.log", 1, &error);
  testing::SetUmask(old);
  EXPECT_EQ(mode_of(dir_ / "2025-01-31.log"), GetParam().expected);
  ASSERT_TRUE(compressed) << error;
  EXPECT_EQ(mode_of(dir_ / "b.log.gz"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileModeTest,
                         ::testing::Values(ModeCase{"umask000", 0, 0640}, ModeCase{"umask022", 022, 0640},
                                           ModeCase{"umask027", 027, 0640}, ModeCase{"umask077", 077, 0600},
                                           ModeCase{"umask266", 0266, 0400}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The file already exists when the logger first opens it, and its contents must stay in front.
// Binary mode keeps the newline a single byte on every platform.
TEST_F(FileTest, EntriesAreAppended) {
  { std::ofstream(dir_ / "2025-01-31.log", std::ios::binary) << "earlier\n"; }
  Logger l = make();
  l.Info(nullptr, "a");
  l.Info(nullptr, "b");
  EXPECT_EQ(ReadFile(dir_ / "2025-01-31.log"),
            "earlier\n2025-01-31 09:05:07.042 [INFO] a\n2025-01-31 09:05:07.042 [INFO] b\n");
}

TEST_F(FileTest, HandlesCloseAfterAMinuteWithoutUse) {
  Logger l = make();
  l.Info(nullptr, "a");
  EXPECT_EQ(pool_->OpenHandles(), 1u);
  // The pool's clock stands still, so the handle was last used at FixedTime(). At 59 seconds it
  // stays open, and exactly 60 seconds is already enough to close it.
  pool_->CloseIdle(FixedTime() + 59s);
  EXPECT_EQ(pool_->OpenHandles(), 1u);
  pool_->CloseIdle(FixedTime() + 60s);
  EXPECT_EQ(pool_->OpenHandles(), 0u);
  l.Info(nullptr, "b");  // reopened on demand
  EXPECT_EQ(pool_->OpenHandles(), 1u);
  // Two lines prove that the reopened handle appends instead of truncating.
  EXPECT_EQ(SplitLines(ReadFile(dir_ / "2025-01-31.log")).size(), 2u);
}

// The directory makes opening the file fail. The call must still return normally, with the console
// entry delivered.
TEST_F(FileTest, FailedFileWriteLosesOnlyTheFileEntry) {
  fs::create_directories(dir_ / "2025-01-31.log");  // a directory where the file should be
  Logger l = make();
  l.Info(nullptr, "still on the console");
  EXPECT_EQ(console_->writes().size(), 1u);
}

TEST_F(FileTest, SizeRotationHappensAfterTheEntryThatCrossesTheLimit) {
  Settings s;
  s.rotate_size = 100;
  s.stdout_print = false;
  Logger l = make(s);
  // Each line is 24 bytes of time and space, 10 of text and a newline. Two entries make 70 bytes
  // and the third makes 105, over the limit of 100, so seven entries split into 3, 3 and 1.
  for (int i = 0; i < 7; ++i) l.Print(nullptr, fmt::format("entry {:04}", i));  // 35 bytes each
  std::vector<BackupFile> backups = ListBackups(dir_ / "2025-01-31.log");
  ASSERT_EQ(backups.size(), 2u);
  // The fixed clock gives both backups the same moment; the second one gets a counter.
  EXPECT_EQ(fs::path(backups[0].path).filename(), "2025-01-31.20250131090507042000.log");
  EXPECT_EQ(fs::path(backups[1].path).filename(), "2025-01-31.20250131090507042000_1.log");
  EXPECT_EQ(SplitLines(ReadFile(backups[0].path)).size(), 3u);
  EXPECT_EQ(SplitLines(ReadFile(backups[1].path)).size(), 3u);
  EXPECT_EQ(ReadFile(dir_ / "2025-01-31.log"), "2025-01-31 09:05:07.042 entry 0006\n");
}

class RotationCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseZone();
    // Starts from the real time, because expiry depends on file modification times, which the file
    // system takes from the real clock. Tests then move now_ forward by hand.
    now_ = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
    // The pool reads now_ through the fixture at each call, so a change to now_ takes effect at
    // once.
    pool_ = std::make_shared<FilePool>([this] { return now_; });
    path_ = dir_ / "app.log";
  }
  void write(const RotationPolicy& p, const std::string& text) {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(pool_->Append(path_, text, p, &error)) << error;
  }
  // Backdates the modification time so that a file can be old without any waiting.
  void age(const std::string& path, std::chrono::seconds by) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
  }
  TempDir dir_;
  TimePoint now_;
  std::shared_ptr<FilePool> pool_;
  std::string path_;
};

TEST_F(RotationCheckTest, ExpiredFileIsRotatedAtTheCheckInterval) {
  RotationPolicy p;
  p.expire_ns = 3600 * kSecondNs;
  p.check_interval_ns = 600 * kSecondNs;
  write(p, "old entry\n");
  age(path_, 30min);
  // This first check finds the file 30 minutes old against a limit of one hour. It also starts the
  // ten-minute interval that the next call runs into.
  pool_->RunChecks(now_);
  EXPECT_TRUE(ListBackups(path_).empty());  // not old enough
  age(path_, 2h);
  pool_->RunChecks(now_ + 1s);
  EXPECT_TRUE(ListBackups(path_).empty());  // checked only every ten minutes
  // 601 seconds is at least a full interval after both earlier calls, so the file, now two hours
  // old, is looked at again.
  pool_->RunChecks(now_ + 601s);
  std::vector<BackupFile> backups = ListBackups(path_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadFile(backups[0].path), "old entry\n");
  // Rotation leaves no empty file behind; the next write creates one.
  EXPECT_FALSE(fs::exists(path_));
  write(p, "new entry\n");  // a fresh file
  EXPECT_EQ(ReadFile(path_), "new entry\n");
}

TEST_F(RotationCheckTest, BackupsAreCompressedThenLimitedByCountAndAge) {
  RotationPolicy p;
  // With a limit of one byte every entry crosses it, so each write ends in a rotation.
  p.size = 1;
  p.compress_level = 6;
  p.backup_limit = 3;
  for (int i = 0; i < 5; ++i) {
    now_ += 1s;  // distinct rotation moments
    write(p, fmt::format("entry {}\n", i));
  }
  // All five are still there although the limit is 3: writing only rotates, and the limit is
  // applied by RunChecks.
  ASSERT_EQ(ListBackups(path_).size(), 5u);
  pool_->RunChecks(now_, true);
  std::vector<BackupFile> backups = ListBackups(path_);
  ASSERT_EQ(backups.size(), 3u);  // the two oldest removed
  for (std::size_t i = 0; i < backups.size(); ++i) {
    EXPECT_TRUE(backups[i].compressed);
    // The list runs from oldest to newest. Entries 0 and 1 were removed, so index 0 holds entry 2.
    EXPECT_EQ(testing::ReadGzip(backups[i].path), fmt::format("entry {}\n", i + 2));
  }
  // By age: backups not written to for a day go.
  RotationPolicy aged;
  // This policy sets neither compression nor a count, so age alone decides and entry 5 is read
  // back as plain text.
  aged.size = 1;
  aged.backup_expire_ns = 24 * 3600 * kSecondNs;
  // Entry 2 is now 48 hours old against a limit of 24. It goes and entry 5 arrives, so the count
  // is three again, starting at entry 3.
  age(backups[0].path, 48h);
  now_ += 1s;
  write(aged, "entry 5\n");
  pool_->RunChecks(now_, true);
  backups = ListBackups(path_);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(testing::ReadGzip(backups[0].path), "entry 3\n");
  EXPECT_EQ(ReadFile(backups[2].path), "entry 5\n");
}

// A backup's name is the file's stem, a 20-digit moment, an optional counter, the same extension
// and an optional .gz. The live file, a short moment, a stray letter, another stem and another
// extension are all passed over.
TEST_F(RotationCheckTest, BackupNamesAreRecognisedOnlyForTheirFile) {
  for (const char* name :
       {"app.20250131090507042000.log", "app.20250131090507042000_12.log.gz", "app.log", "app.2025.log",
        "app.20250131090507042000x.log", "other.20250131090507042000.log", "app.20250131090507042000.txt"}) {
    std::ofstream(dir_ / name) << "x";
  }
  std::vector<BackupFile> backups = ListBackups(path_);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(fs::path(backups[0].path).filename(), "app.20250131090507042000.log");
  EXPECT_EQ(fs::path(backups[1].path).filename(), "app.20250131090507042000_12.log.gz");
  EXPECT_TRUE(backups[1].compressed);
}

TEST(MaintenanceThread, CompressesFreshBackupsSoonAfterRotation) {
  TempDir dir;
  auto pool = std::make_shared<FilePool>();
  pool->StartMaintenance(std::chrono::milliseconds(20));
  RotationPolicy p;
  p.size = 1;
  p.compress_level = 1;
  std::string error;
  ASSERT_TRUE(pool->Append(dir / "m.log", "rotated at once\n", p, &error)) << error;
  // Bounded wait for the worker; the result, not the time it took, is what is checked.
  std::vector<BackupFile> backups;
  // Waits at least five seconds in total before giving up. The backup can be seen uncompressed
  // first, so the loop looks for the compressed state and not just for a backup.
  for (int i = 0; i < 500; ++i) {
    backups = ListBackups(dir / "m.log");
    if (backups.size() == 1 && backups[0].compressed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].compressed);
  EXPECT_EQ(testing::ReadGzip(backups[0].path), "rotated at once\n");
}

TEST(CompressFile, RoundTripAndMissingSource) {
  TempDir dir;
  std::string big(200000, 'x');
  // Changes every seventh byte so that the data is not one single run.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::ofstream(dir / "b.log", std::ios::binary) << big;
  std::string error;
  ASSERT_TRUE(CompressFile(dir / "b.log", 9, &error)) << error;
  // Compression replaces the source: once it succeeds, only the .gz remains.
  EXPECT_FALSE(fs::exists(dir / "b.log"));
  EXPECT_EQ(testing::ReadGzip(dir / "b.log.gz"), big);
  EXPECT_FALSE(CompressFile(dir / "missing.log", 9, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FileTest, AsyncEntriesArriveInOrderAfterFlush) {
  Settings s;
  s.flags = 40 | flag::kAsync;
  Logger l = make(s);
  for (int i = 0; i < 500; ++i) l.Info(nullptr, "n", i);
  // The worker writes on its own thread, so neither the file nor the fake console may be read
  // before this returns.
  AsyncWriter::Instance().Flush();
  std::vector<std::string> lines = SplitLines(ReadFile(dir_ / "2025-01-31.log"));
  ASSERT_EQ(lines.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(lines[i], fmt::format("2025-01-31 09:05:07.042 [INFO] n {}", i));
  EXPECT_EQ(console_->writes().size(), 500u);
  EXPECT_EQ(console_->writes()[499], "2025-01-31 09:05:07.042 \x1b[32m[INFO]\x1b[0m n 499\n");
}

TEST_F(FileTest, AsyncEntryKeepsTheContextItWasMadeWith) {
  Settings s;
  s.flags = 40 | flag::kAsync;
  Logger l = make(s);
  {
    // The second field of the traceparent is the trace id, which the written entry shows in
    // braces.
    Context ctx(TraceId::FromTraceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01").value());
    l.Info(&ctx, "traced");
  }  // the context is gone before the worker writes
  AsyncWriter::Instance().Flush();
  EXPECT_EQ(ReadFile(dir_ / "2025-01-31.log"),
            "2025-01-31 09:05:07.042 [INFO] {4bf92f3577b34da6a3ce929d0e0e4736} traced\n");
}

// Death tests re-run this test in a child process; the child writes into the parent's directory.
std::string shared_dir(std::unique_ptr<TempDir>& own) {
  // The child inherits the variable set by its parent and returns here. Its `own` stays empty, so
  // only the parent owns the directory.
  if (const char* d = std::getenv("VESK_LOG_TEST_DIR")) return d;
  own = std::make_unique<TempDir>();
  testing::SetEnv("VESK_LOG_TEST_DIR", own->str());
  return own->str();
}

TEST(AsyncFlush, EverythingIsWrittenWhenTheProcessExits) {
  // In this style the child is a fresh process that runs the test again from its start, so
  // everything above EXPECT_EXIT is executed there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<TempDir> own;
  std::string dir = shared_dir(own);
  EXPECT_EXIT(
      {
        Settings s;
        s.path = dir;
        s.file = "exit.log";
        s.stdout_print = false;
        s.flags = 40 | flag::kAsync;
        Logger l(s);
        for (int i = 0; i < 2000; ++i) l.Info(nullptr, "n", i);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Cleared so that the next death test in this process makes a directory of its own instead of
  // picking up this one.
  testing::UnsetEnv("VESK_LOG_TEST_DIR");
  std::vector<std::string> lines = SplitLines(ReadFile(dir + "/exit.log"));
  ASSERT_EQ(lines.size(), 2000u);
  // The child's logger has no fixed clock, so only the text after the time can be compared.
  EXPECT_NE(lines.back().find("[INFO] n 1999"), std::string::npos);
}

TEST(AsyncFlush, FatalFlushesEarlierEntriesThenExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<TempDir> own;
  std::string dir = shared_dir(own);
  EXPECT_EXIT(
      {
        Settings s;
        s.path = dir;
        s.file = "fatal.log";
        s.stdout_print = false;
        s.st_status = 0;
        s.flags = 40 | flag::kAsync;
        Logger l(s);
        for (int i = 0; i < 1000; ++i) l.Info(nullptr, "n", i);
        l.Fatal(nullptr, "the end");
      },
      ::testing::ExitedWithCode(1), "");
  testing::UnsetEnv("VESK_LOG_TEST_DIR");
  std::vector<std::string> lines = SplitLines(ReadFile(dir + "/fatal.log"));
  // The 1000 queued entries plus the fatal one, which must come last even though the process ends
  // right after it.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_NE(lines.back().find("[FATA] the end"), std::string::npos);
}

}  // namespace
}  // namespace vesk::log
