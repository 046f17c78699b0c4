#include "auth/password_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace vesk::auth {
namespace {

// The terminal state to put back if a signal ends the process while echo is off.
struct termios saved_terminal;
volatile std::sig_atomic_t saved_fd = -1;

extern "C" void restore_echo_and_die(int sig) {
  if (saved_fd >= 0) tcsetattr(saved_fd, TCSAFLUSH, &saved_terminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Turns echo off for its lifetime.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (tcgetattr(fd, &saved_terminal) != 0) return;
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    saved_fd = fd;
    old_int_ = std::signal(SIGINT, restore_echo_and_die);
    old_term_ = std::signal(SIGTERM, restore_echo_and_die);
    old_hup_ = std::signal(SIGHUP, restore_echo_and_die);
    active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (saved_fd < 0) return;
    tcsetattr(saved_fd, TCSAFLUSH, &saved_terminal);
    saved_fd = -1;
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
    std::signal(SIGHUP, old_hup_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  void (*old_int_)(int) = SIG_DFL;
  void (*old_term_)(int) = SIG_DFL;
  void (*old_hup_)(int) = SIG_DFL;
};

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Byte by byte, so nothing after the line feed is consumed and no stray copy of the text is made.
errors::ErrorPtr read_line(int fd, Secret& out, bool& saw_input) {
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errors::New(std::string("reading the password failed: ") + std::strerror(errno));
    if (n == 0) return nullptr;
    saw_input = true;
    if (c == '\n') return nullptr;
    out.push_back(c);
  }
}

}  // namespace

errors::ErrorPtr ReadPasswordLine(int fd, const char* prompt, Secret& out) {
  bool saw_input = false;
  errors::ErrorPtr err;
  if (isatty(fd)) {
    // Echo goes off before the prompt appears, so nothing typed after the prompt is ever shown.
    EchoOff echo_off(fd);
    write_all(STDERR_FILENO, prompt);
    err = read_line(fd, out, saw_input);
    if (echo_off.active()) write_all(STDERR_FILENO, "\n");  // the user's Enter was not echoed
  } else {
    err = read_line(fd, out, saw_input);
  }
  if (err) return err;
  if (!saw_input) return errors::New("no password on standard input");
  if (out.empty()) return errors::New("the password must not be empty");
  return nullptr;
}

}  // namespace vesk::auth
