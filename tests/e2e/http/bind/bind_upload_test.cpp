// Uploaded files larger than the form parsing memory go to temporary files; whatever way the request
// ends, those files are gone afterwards. The server's temporary directory is watched with inotify, so
// the test sees each spill file being made and removed.
#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// The names made and removed directly inside one directory, as inotify tells them (Linux only; elsewhere
// the test skips).
#ifdef __linux__
constexpr bool kDirectoryWatch = true;
#else
// A constant and not an #ifdef around the test, so that the test compiles on each platform and is
// reported as skipped where it cannot run.
constexpr bool kDirectoryWatch = false;
#endif

// Collects names from its construction on, so it has to exist before the request that makes the
// files. The sets only grow: a removed name stays in both.
class DirectoryWatch {
 public:
#ifdef __linux__
  explicit DirectoryWatch(const std::filesystem::path& dir) {
    // Non-blocking, so that Poll returns once the queue is empty instead of waiting for the next
    // event. IN_CLOEXEC keeps the descriptor out of programs started later.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE);
  }
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }
#else
  explicit DirectoryWatch(const std::filesystem::path&) {}
#endif
  bool ok() const { return fd_ >= 0; }

  // Reads the events that have arrived so far.
  void Poll() {
#ifdef __linux__
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      // With nothing left to read the non-blocking read gives -1, which is the usual way out of
      // this loop.
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // The name is padded with zero bytes up to len, and building the string from the pointer
        // stops at the first of them.
        std::string name = ev->len ? std::string(ev->name) : std::string();
        if (ev->mask & IN_CREATE) created_.insert(name);
        if (ev->mask & IN_DELETE) removed_.insert(name);
        // Records vary in length: the 16 bytes of the fixed part plus len, so a name field of 32
        // bytes moves on by 48.
        p += sizeof(inotify_event) + ev->len;
      }
    }
#endif
  }
  // Waits (ten seconds at most) until every name made so far has been removed again.
  bool WaitUntilAllRemoved() {
    // Polls because a file may be removed shortly after the answer has been sent. The steady clock
    // keeps the limit at ten seconds even if the system time is changed.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      Poll();
      // Also true while both sets are empty, so a caller must check separately that something was
      // made.
      if (removed_ == created_) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  const std::set<std::string>& created() const { return created_; }
  const std::set<std::string>& removed() const { return removed_; }

 private:
  int fd_ = -1;
  std::set<std::string> created_, removed_;
};

// One form and the answer it must get. The rows fill it by position and have to name terminated as
// well, since status and answer come after it.
struct Upload {
  std::string name;
  std::vector<std::string> parts;  // each already framed
  bool terminated = true;          // false: the body ends before the closing boundary
  int status;
  std::string answer;
};

void PrintTo(const Upload& r, std::ostream* os) { *os << r.name; }

const std::string kBoundary = "spillb0undary";

// Each part begins with its boundary and ends with a line break, so the parts can simply be
// joined; the test adds the closing boundary.
std::string Field(const std::string& name, const std::string& value) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The content is size times the letter z. It must be larger than the 1k of formParsingMemory to be
// written to a temporary file.
std::string File(const std::string& name, const std::string& filename, std::size_t size) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(size, 'z') + "\r\n";
}

// Starts a server for each test, unlike a suite-wide one, so each watch sees only the files of its
// own request.
class BindUploadTest : public ::testing::TestWithParam<Upload> {
 protected:
  void SetUp() override {
    AddUser(dir_.path() / "users.db", "user", "pw");
    // Made before the server starts, which gets it as its TMPDIR, and before the test puts its
    // watch on it.
    std::filesystem::create_directories(temp_);
    dir_.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n  formParsingMemory: 1k\n");
    server_ = std::make_unique<ServerProcess>(ProcessOptions{.env = {{"TMPDIR", temp_.string()}}, .cwd = dir_.path()});
    port_ = server_->WaitForPort();
    // A failed ASSERT in SetUp keeps the test body from running without a server.
    ASSERT_GT(port_, 0) << server_->Stdout();
  }

  // The order of these members matters: temp_ is built from dir_, and as members are destroyed in
  // reverse, the server is gone before its directory.
  TempDir dir_;
  std::filesystem::path temp_ = dir_.path() / "tmp";
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

TEST_P(BindUploadTest, SpillFilesAreRemovedWhenTheRequestEnds) {
  const Upload& u = GetParam();
  if (!kDirectoryWatch) GTEST_SKIP() << "the directory watch needs inotify";
  DirectoryWatch watch(temp_);
  ASSERT_TRUE(watch.ok());
  std::string body;
  for (const std::string& p : u.parts) body += p;
  // Left out when the form must be broken. The HTTP request itself is still complete, so it is the
  // form reader that fails.
  if (u.terminated) body += "--" + kBoundary + "--\r\n";
  HttpResponse r =
      HttpRequest(port_, "GET", "/test/login", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}}, body);
  EXPECT_EQ(r.status, u.status) << r.raw;
  EXPECT_EQ(r.body, u.answer) << r.raw;
  EXPECT_TRUE(watch.WaitUntilAllRemoved())
      << watch.created().size() << " made, " << watch.removed().size() << " removed";
  // Without this the test would pass if the files had been kept in memory, as the wait above is
  // content with no files at all.
  EXPECT_FALSE(watch.created().empty()) << "no upload went to a temporary file";
  for (const std::string& name : watch.created()) EXPECT_EQ(name.rfind("vesk-upload-", 0), 0u) << name;
}

// Each row ends the request at another point after a file has been written: after a successful
// login, at validation, at the password check, and while the form is still being read. In
// FormCannotBeRead the file is complete and only a bare boundary line follows, so the file already
// exists when the reader gives up.
INSTANTIATE_TEST_SUITE_P(
    Endings, BindUploadTest,
    ::testing::Values(Upload{"Served",
                             {Field("email", "user"), File("a", "a.bin", 4096), File("b", "b.bin", 8192),
                              Field("password", "pw")},
                             true,
                             200,
                             R"({"message":"Login successful","data":{"email":"user"}})"},
                      Upload{"FailsValidation",
                             {Field("email", "user"), File("a", "a.bin", 4096)},
                             true,
                             200,
                             R"({"code":51,"message":"The Password field is required","data":null})"},
                      Upload{"FileBoundAsEmail",
                             {File("email", "e.bin", 4096), Field("password", "pw")},
                             true,
                             401,
                             R"({"code":61,"message":"invalid email or password","data":null})"},
                      Upload{"FormCannotBeRead",
                             {Field("email", "user"), File("a", "a.bin", 4096), "--" + kBoundary + "\r\n"},
                             false,
                             500,
                             "Parse multipart form failed: the body ends before the closing boundary"}),
    [](const ::testing::TestParamInfo<Upload>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::testing
