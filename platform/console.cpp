/*
 * Writes whole byte strings to POSIX descriptors, and on every platform turns ANSI colour text
 * into runs with console attributes. Translate cuts its input at escape sequences, hands the
 * colour ones to apply_sgr and labels the text between them with current(). Colours, the bold flag
 * and an unfinished sequence stay in the translator between calls, so the pieces of one stream
 * must go through one object, in order.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vesk::platform {

#ifndef _WIN32
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool WriteAll(int fd, std::string_view bytes, std::string* error) {
  // Bounded: each round writes at least one byte or fails; EINTR retries are capped too.
  int interrupted = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // The count covers the whole call, not one round: the hundredth interruption ends it with an
    // error.
    if (n < 0 && errno == EINTR && ++interrupted < 100) continue;
    if (n <= 0) {
      if (error) *error = n < 0 ? std::strerror(errno) : "short write";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteToConsole(int fd, std::string_view bytes, std::string* error) { return WriteAll(fd, bytes, error); }
#endif

namespace {

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white) to console bits.
constexpr std::uint16_t kAnsiToConsole[8] = {
    0,
    attr::kRed,
    attr::kGreen,
    attr::kRed | attr::kGreen,
    attr::kBlue,
    attr::kRed | attr::kBlue,
    attr::kGreen | attr::kBlue,
    attr::kRed | attr::kGreen | attr::kBlue,
};

// Digits and ';' lie below 0x40, so the scan for the end of a sequence passes over its parameters.
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7e; }

}  // namespace

void AnsiAttributeTranslator::reset() {
  fore_ = default_ & attr::kForeMask;
  back_ = default_ & attr::kBackMask;
  bold_ = false;
}

std::uint16_t AnsiAttributeTranslator::current() const {
  // Bold is kept apart from fore_ so that code 22 cannot dim a bright colour: after 1;91;22 the
  // foreground is still kRed | kIntensity, 0x000C.
  return static_cast<std::uint16_t>(fore_ | back_ | (bold_ ? attr::kIntensity : 0));
}

void AnsiAttributeTranslator::apply_sgr(std::string_view params) {
  while (true) {
    std::size_t semi = params.find(';');
    std::string_view part = params.substr(0, semi);
    int code = 0;
    bool valid = part.size() <= 3;  // an empty part means 0
    for (char c : part) {
      if (c < '0' || c > '9') valid = false;
      else code = code * 10 + (c - '0');
    }
    // An invalid part is skipped alone; the parts after it still apply. Background colours reuse
    // the foreground table four bits higher: 41 gives kRed << 4 = 0x0040, which is kBackRed.
    if (valid) {
      if (code == 0) reset();
      else if (code == 1) bold_ = true;
      else if (code == 22) bold_ = false;
      else if (code >= 30 && code <= 37) fore_ = kAnsiToConsole[code - 30];
      else if (code == 39) fore_ = default_ & attr::kForeMask;
      else if (code >= 90 && code <= 97) fore_ = kAnsiToConsole[code - 90] | attr::kIntensity;
      else if (code >= 40 && code <= 47) back_ = static_cast<std::uint16_t>(kAnsiToConsole[code - 40] << 4);
      else if (code == 49) back_ = default_ & attr::kBackMask;
      else if (code >= 100 && code <= 107)
        back_ = static_cast<std::uint16_t>((kAnsiToConsole[code - 100] << 4) | attr::kBackIntensity);
      // Other renditions (underline, blink, ...) have no console attribute: ignored.
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
}

std::vector<ConsoleRun> AnsiAttributeTranslator::Translate(std::string_view bytes) {
  std::vector<ConsoleRun> runs;
  auto emit = [&](std::string_view text) {
    if (text.empty()) return;
    // Text on both sides of a dropped sequence, or of one that changes nothing, joins into one
    // run.
    if (!runs.empty() && runs.back().attribute == current()) runs.back().text += text;
    else runs.push_back({current(), std::string(text)});
  };
  std::string input;
  // `input` must outlive the loop, as `bytes` views it from here on. "ESC[3" followed by "1mhi" is
  // scanned as one string and gives "hi" in red.
  if (!pending_.empty()) {
    input = std::move(pending_);
    pending_.clear();
    input += bytes;
    bytes = input;
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t esc = bytes.find('\x1b', i);
    if (esc == std::string_view::npos) {
      emit(bytes.substr(i));
      break;
    }
    emit(bytes.substr(i, esc - i));
    if (esc + 1 >= bytes.size()) {
      pending_.assign(bytes.substr(esc));
      break;
    }
    if (bytes[esc + 1] != '[') {
      // A two-byte escape other than a control sequence: dropped.
      i = esc + 2;
      continue;
    }
    std::size_t end = esc + 2;
    while (end < bytes.size() && !is_final_byte(bytes[end])) ++end;
    if (end >= bytes.size()) {
      // Keep an unfinished sequence for the next call, but never grow without bound.
      if (bytes.size() - esc <= 64) pending_.assign(bytes.substr(esc));
      break;
    }
    // Only 'm' selects colours; ESC[2J ends at 'J' and just vanishes from the output.
    if (bytes[end] == 'm') apply_sgr(bytes.substr(esc + 2, end - esc - 2));
    i = end + 1;
  }
  return runs;
}

}  // namespace vesk::platform
