#include "platform/terminal_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace vesk::platform {

#ifdef _WIN32

namespace {

// The console input mode to put back if a console event ends the process while echo is off.
HANDLE g_saved_console = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;

BOOL WINAPI restore_echo_on_event(DWORD) {
  if (g_saved_console != INVALID_HANDLE_VALUE) SetConsoleMode(g_saved_console, g_saved_mode);
  return FALSE;  // the next handler, finally the default one, ends the process
}

}  // namespace

int ReadInputByte(int fd, char& c, std::string* error) {
  int n = ::_read(fd, &c, 1);
  if (n < 0 && error) *error = std::strerror(errno);
  return n < 0 ? -1 : n;
}

EchoOff::EchoOff(int fd) {
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return;
  g_saved_console = h;
  g_saved_mode = mode;
  SetConsoleCtrlHandler(restore_echo_on_event, TRUE);
  active_ = SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff() {
  if (g_saved_console == INVALID_HANDLE_VALUE) return;
  SetConsoleMode(g_saved_console, g_saved_mode);
  g_saved_console = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restore_echo_on_event, FALSE);
}

#else

namespace {

// The terminal state to put back if a signal ends the process while echo is off.
struct termios saved_terminal;
volatile std::sig_atomic_t saved_fd = -1;

extern "C" void restore_echo_and_die(int sig) {
  if (saved_fd >= 0) tcsetattr(saved_fd, TCSAFLUSH, &saved_terminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int ReadInputByte(int fd, char& c, std::string* error) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = std::strerror(errno);
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

EchoOff::EchoOff(int fd) {
  if (tcgetattr(fd, &saved_terminal) != 0) return;
  struct termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  saved_fd = fd;
  old_int_ = std::signal(SIGINT, restore_echo_and_die);
  old_term_ = std::signal(SIGTERM, restore_echo_and_die);
  old_hup_ = std::signal(SIGHUP, restore_echo_and_die);
  active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff() {
  if (saved_fd < 0) return;
  tcsetattr(saved_fd, TCSAFLUSH, &saved_terminal);
  saved_fd = -1;
  std::signal(SIGINT, old_int_);
  std::signal(SIGTERM, old_term_);
  std::signal(SIGHUP, old_hup_);
}

#endif

}  // namespace vesk::platform
