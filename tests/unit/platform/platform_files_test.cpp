// Files by path on every system: appending keeps what a file held, a file's status and reads at
// offsets, exclusive creation, and paths with non-ASCII names as UTF-8 text both ways.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// A name with characters beyond ASCII and beyond the Windows code pages: "näme-ж-€.log".
const std::string kUtf8Name = "n\xC3\xA4me-\xD0\xB6-\xE2\x82\xAC.log";

TEST(PathText, NonAsciiNamesRoundTrip) {
  fs::path p = PathFromText(kUtf8Name);
  EXPECT_EQ(PathText(p), kUtf8Name);
  EXPECT_EQ(PathText(p.filename()), kUtf8Name);
  // Joining puts in the platform's own separator, so the expected text is built with
  // kPathSeparator and not a fixed slash.
  EXPECT_EQ(PathText(PathFromText("dir") / p), "dir" + std::string(1, kPathSeparator) + kUtf8Name);
}

TEST(OpenForAppend, WritesLandAfterWhatTheFileHeld) {
  testing::TempDir dir;
  const std::string path = dir / kUtf8Name;
  // Each line gets its own open and close: the first open has to create the file, the later two
  // meet content they must keep.
  for (const char* line : {"first\n", "second\n", "third\n"}) {
    std::string error;
    int fd = OpenForAppend(path, kLogFileMode, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(WriteAll(fd, line, &error)) << error;
    CloseFile(fd);
  }
  // The path is UTF-8 text, and std::filesystem on Windows would read a plain narrow string in the
  // code page, so it goes through PathFromText.
  EXPECT_EQ(testing::ReadFile(PathFromText(path)), "first\nsecond\nthird\n");
}

TEST(OpenForWriting, EmptiesTheFile) {
  testing::TempDir dir;
  const std::string path = dir / "w.txt";
  // Longer than what is written next: without truncation the file would read "new content".
  dir.Write("w.txt", "old content");
  int fd = OpenForWriting(path, kPrivateFileMode);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteAll(fd, "new"));
  CloseFile(fd);
  EXPECT_EQ(testing::ReadFile(PathFromText(path)), "new");
}

TEST(CreateIfMissing, KeepsWhatIsThere) {
  testing::TempDir dir;
  dir.Write("kept.db", "data");
  // An existing file counts as success, so the content is compared as well to show that it was not
  // emptied.
  EXPECT_TRUE(CreateIfMissing(dir / "kept.db", kPrivateFileMode));
  EXPECT_EQ(testing::ReadFile(dir.path() / "kept.db"), "data");
  EXPECT_TRUE(CreateIfMissing(dir / "new.db", kPrivateFileMode));
  EXPECT_TRUE(fs::exists(dir.path() / "new.db"));
  std::string error;
  // The parent directory does not exist, so creation fails.
  EXPECT_FALSE(CreateIfMissing(dir / "missing/dir/x.db", kPrivateFileMode, &error));
  EXPECT_NE(error.find("create "), std::string::npos) << error;
}

TEST(CreateNewStream, FailsWhenTheNameIsTaken) {
  testing::TempDir dir;
  const fs::path path = dir.path() / PathFromText(kUtf8Name);
  std::FILE* f = CreateNewStream(path);
  ASSERT_NE(f, nullptr);
  EXPECT_GE(std::fputs("spilled", f), 0);
  // Closing flushes the buffered text, which the read further down depends on.
  std::fclose(f);
  // Cleared so that EEXIST below can only come from the second creation.
  errno = 0;
  EXPECT_EQ(CreateNewStream(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  std::FILE* in = OpenStream(path, "rb");
  ASSERT_NE(in, nullptr);
  // Zero-filled and larger than the text: the read returns 7 of 16 bytes, and the zero after them
  // ends the string for the comparison.
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 7u);
  std::fclose(in);
  EXPECT_STREQ(buf, "spilled");
}

TEST(FileStatus, KindSizeAndModificationTime) {
  testing::TempDir dir;
  const fs::path file = dir.Write("f.txt", "12345");
  // Well in the past, so a status giving the time of creation instead would miss by 30 hours.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(file, when);
  FileStatus st;
  ASSERT_TRUE(StatusOfPath(file, st));
  EXPECT_EQ(st.kind, FileKind::kRegular);
  EXPECT_EQ(st.size, 5u);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before its seconds are taken.
  const auto want =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch())
          .count();
  EXPECT_NEAR(static_cast<double>(st.mtime_seconds), static_cast<double>(want), 1.0);
  // The nanosecond field holds the whole time since the epoch, not just the fraction of a second.
  EXPECT_EQ(st.mtime_ns / 1000000000, st.mtime_seconds);

  // The same st is used again, so the kind left from the regular file has to be overwritten.
  ASSERT_TRUE(StatusOfPath(dir.path(), st));
  EXPECT_EQ(st.kind, FileKind::kDirectory);

  errno = 0;
  EXPECT_FALSE(StatusOfPath(dir.path() / "missing", st));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ReadAt, ReadsFromAnOffsetWithoutMovingOtherReads) {
  testing::TempDir dir;
  const fs::path file = dir.Write("r.bin", "0123456789");
  int fd = OpenForReadingNoLink(file);
  ASSERT_GE(fd, 0);
  FileStatus st;
  ASSERT_TRUE(StatusOfFile(fd, st));
  EXPECT_EQ(st.kind, FileKind::kRegular);
  EXPECT_EQ(st.size, 10u);
  char buf[4] = {};
  EXPECT_EQ(ReadAt(fd, buf, 3, 6), 3);
  EXPECT_EQ(std::string(buf, 3), "678");
  // Going back to offset 1 tells a positioned read from a sequential one, which would continue at
  // offset 9 and find only "9".
  EXPECT_EQ(ReadAt(fd, buf, 3, 1), 3);
  EXPECT_EQ(std::string(buf, 3), "123");
  EXPECT_EQ(ReadAt(fd, buf, 3, 10), 0);  // the end
  CloseFile(fd);
  EXPECT_LT(OpenForReadingNoLink(dir.path() / "missing"), 0);
}

TEST(OpenForReadingNoLink, RefusesASymbolicLink) {
  testing::TempDir dir;
  const fs::path file = dir.Write("target.txt", "x");
  std::error_code ec;
  fs::create_symlink(file, dir.path() / "link.txt", ec);
  // Creating links can need a privilege, on Windows for one, so a failure here skips the test.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_LT(OpenForReadingNoLink(dir.path() / "link.txt"), 0);
  // The target itself opens, so the refusal above is due to the link.
  int fd = OpenForReadingNoLink(file);
  EXPECT_GE(fd, 0);
  if (fd >= 0) CloseFile(fd);
}

}  // namespace
}  // namespace vesk::platform
