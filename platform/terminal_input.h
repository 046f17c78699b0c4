// Reading typed input: a line read byte by byte (nothing after its line feed is consumed), and echo
// turned off on a terminal while a secret is typed.
#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

inline constexpr int kStdinFd = 0;

// Reads one byte of `fd` into `c`: 1 when a byte was read, 0 at the end of the input, -1 with `error`
// set (the system's text) when reading failed.
int ReadInputByte(int fd, char& c, std::string* error);

// What a terminal puts before the line feed of a typed line: "\r" on a Windows console, nothing on a
// POSIX terminal. Only the line feed ends a line read from a pipe or a file.
#ifdef _WIN32
inline constexpr std::string_view kTypedLineEnd = "\r";
#else
inline constexpr std::string_view kTypedLineEnd = "";
#endif

// Turns echo off on the terminal `fd` for its lifetime. Echo comes back even when an interrupt or a
// hang-up (on Windows: a console control event) ends the process meanwhile. One at a time per process.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // False when `fd` is no terminal or its echo could not be changed.
  bool active() const { return active_; }

 private:
  bool active_ = false;
#ifndef _WIN32
  void (*old_int_)(int) = nullptr;
  void (*old_term_)(int) = nullptr;
  void (*old_hup_)(int) = nullptr;
#endif
};

}  // namespace vesk::platform
