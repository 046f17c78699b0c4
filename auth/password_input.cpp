#include "auth/password_input.h"

#include <string>

#include "platform/console.h"
#include "platform/terminal_input.h"

namespace vesk::auth {
namespace {

// Byte by byte, so nothing after the line feed is consumed and no stray copy of the text is made.
errors::ErrorPtr read_line(int fd, Secret& out, bool& saw_input) {
  for (;;) {
    char c;
    std::string error;
    int n = platform::ReadInputByte(fd, c, &error);
    if (n < 0) return errors::New("reading the password failed: " + error);
    if (n == 0) return nullptr;
    saw_input = true;
    if (c == '\n') return nullptr;
    out.push_back(c);
  }
}

// A console ends a typed line with more than its line feed; those bytes are no part of the password.
void drop_typed_line_end(Secret& out) {
  for (std::size_t i = platform::kTypedLineEnd.size(); i > 0; --i) {
    if (out.empty() || out.view().back() != platform::kTypedLineEnd[i - 1]) return;
    out.pop_back();
  }
}

}  // namespace

errors::ErrorPtr ReadPasswordLine(int fd, const char* prompt, Secret& out) {
  bool saw_input = false;
  errors::ErrorPtr err;
  if (platform::IsTerminal(fd)) {
    // Echo goes off before the prompt appears, so nothing typed after the prompt is ever shown.
    platform::EchoOff echo_off(fd);
    platform::WriteAll(platform::kStderrFd, prompt);
    err = read_line(fd, out, saw_input);
    if (!err) drop_typed_line_end(out);
    if (echo_off.active()) platform::WriteAll(platform::kStderrFd, "\n");  // the user's Enter was not echoed
  } else {
    err = read_line(fd, out, saw_input);
  }
  if (err) return err;
  if (!saw_input) return errors::New("no password on standard input");
  if (out.empty()) return errors::New("the password must not be empty");
  return nullptr;
}

}  // namespace vesk::auth
