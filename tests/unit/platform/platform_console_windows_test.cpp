// The Windows console, in a console: colour through virtual-terminal sequences and through the
// attribute translator, output redirected to a file (no terminal, no colour), echo turned off for a
// typed password, and the console control events that reach the signal watch. Without a console (a
// service, a redirected test runner) every test skips; the test command runs this program in Wine's
// console inside tmux, where the rendered colours are checked as well (scripts/windows.sh).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/logger.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/signals.h"
#include "platform/terminal_input.h"
#include "support/child_process.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildVariable = "VESK_CONSOLE_TEST_CHILD";

// A console buffer of this process opened by name, whatever its standard streams are.
class ConsoleHandle {
 public:
  explicit ConsoleHandle(const wchar_t* name) {
    h_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
    if (h_ != INVALID_HANDLE_VALUE) fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h_), _O_BINARY);
  }
  ~ConsoleHandle() {
    if (fd_ >= 0) _close(fd_);  // closes the handle too
  }
  bool ok() const { return fd_ >= 0; }
  HANDLE handle() const { return h_; }
  int fd() const { return fd_; }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  int fd_ = -1;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!out_.ok()) GTEST_SKIP() << "no console";
  }

  COORD Cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_.handle(), &info);
    return info.dwCursorPosition;
  }
  WORD DefaultAttribute() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_.handle(), &info);
    return info.wAttributes;
  }
  std::vector<WORD> AttributesAt(COORD at, DWORD count) {
    std::vector<WORD> out(count);
    DWORD read = 0;
    ReadConsoleOutputAttribute(out_.handle(), out.data(), count, at, &read);
    out.resize(read);
    return out;
  }
  std::string TextAt(COORD at, DWORD count) {
    std::string out(count, '\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(out_.handle(), out.data(), count, at, &read);
    out.resize(read);
    return out;
  }

  ConsoleHandle out_{L"CONOUT$"};
};

TEST_F(ConsoleTest, TheConsoleIsATerminal) { EXPECT_TRUE(IsTerminal(out_.fd())); }

// The translator's runs become console attributes: the tag's cells are green, the rest plain.
TEST_F(ConsoleTest, ColourThroughTheAttributeTranslator) {
  const WORD plain = DefaultAttribute();
  const COORD at = Cursor();
  ASSERT_TRUE(WriteConsoleThroughAttributes(out_.fd(), "\x1b[32m[INFO]\x1b[0m colour through attributes\n"));
  EXPECT_EQ(TextAt(at, 6), "[INFO]");
  std::vector<WORD> attributes = AttributesAt(at, 12);
  ASSERT_EQ(attributes.size(), 12u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(attributes[i] & attr::kForeMask, attr::kGreen) << "cell " << i;
  for (int i = 6; i < 12; ++i) EXPECT_EQ(attributes[i], plain) << "cell " << i;
  EXPECT_EQ(DefaultAttribute(), plain);  // put back after the entry
}

// A console that takes virtual-terminal sequences gets the entry as it is, and is switched to take
// them at the first write. (Whether the console shows them as colours is seen on its screen.)
TEST_F(ConsoleTest, ColourThroughVirtualTerminalSequences) {
  std::string error;
  ASSERT_TRUE(WriteToConsole(out_.fd(), "\x1b[32m[INFO]\x1b[0m colour through sequences\n", &error)) << error;
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(out_.handle(), &mode));
  EXPECT_TRUE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Standard output redirected to a file is no terminal, and the level tag written there has no colour:
// a child of this program logs one entry with its output in a file.
TEST_F(ConsoleTest, RedirectedOutputIsNoTerminalAndHasNoColour) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  testing::TempDir dir;
  const std::filesystem::path out = dir.path() / "out.txt";
  testing::ChildProcess child({.binary = PathText(self),
                               .args = {"--gtest_filter=ConsoleChild.*"},
                               .env = {{kChildVariable, "1"}, {"TERM", "xterm"}},
                               .unset_env = {"NO_COLOR"},
                               .stdin_file = dir.Write("in.txt", ""),
                               .stdout_file = out,
                               .stderr_file = dir.path() / "err.txt"});
  EXPECT_EQ(child.Wait(60s), 0) << testing::ReadFile(out);
  const std::string text = testing::ReadFile(out);
  EXPECT_NE(text.find("[INFO] redirected entry"), std::string::npos) << text;
  EXPECT_NE(text.find("stdout is no terminal"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST(ConsoleChild, LogsOneEntryToItsStandardOutput) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs as the child of RedirectedOutputIsNoTerminalAndHasNoColour";
  EXPECT_FALSE(IsTerminal(kStdoutFd));
  if (!IsTerminal(kStdoutFd)) std::printf("stdout is no terminal\n");
  std::fflush(stdout);
  log::Default().Info(nullptr, "redirected entry");
}

// Echo goes off on the console's input while a password is typed, and comes back afterwards.
TEST_F(ConsoleTest, EchoIsOffWhileAPasswordIsTyped) {
  ConsoleHandle in(L"CONIN$");
  ASSERT_TRUE(in.ok());
  DWORD before = 0;
  ASSERT_TRUE(GetConsoleMode(in.handle(), &before));
  {
    EchoOff quiet(in.fd());
    EXPECT_TRUE(quiet.active());
    DWORD during = 0;
    ASSERT_TRUE(GetConsoleMode(in.handle(), &during));
    EXPECT_FALSE(during & ENABLE_ECHO_INPUT);
  }
  DWORD after = 0;
  ASSERT_TRUE(GetConsoleMode(in.handle(), &after));
  EXPECT_EQ(after, before);
}

// The first console control event reaches the signal watch's handler on a thread of its own.
class SignalWatchTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (IsSkipped()) return;
    WatchShutdownSignals([this](std::string_view name) { got_.set_value(std::string(name)); });
  }
  std::string Await(std::chrono::seconds limit) {
    std::future<std::string> f = got_.get_future();
    return f.wait_for(limit) == std::future_status::ready ? f.get() : "<no signal>";
  }
  std::promise<std::string> got_;
};

TEST_F(SignalWatchTest, AGeneratedCtrlCIsAnInterrupt) {
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(Await(30s), "interrupt");
}

// Ctrl+C typed at the console. Run on its own (its process's first event), with someone to type it:
// scripts/windows.sh sends the key through tmux once the prompt shows.
TEST_F(SignalWatchTest, DISABLED_ATypedCtrlCIsAnInterrupt) {
  WriteToConsole(out_.fd(), "press Ctrl+C\n");
  EXPECT_EQ(Await(120s), "interrupt");
}

}  // namespace
}  // namespace vesk::platform
