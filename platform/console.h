// The console: terminal detection, whole writes to a standard stream, and the translation of ANSI
// colour sequences into console text attributes for Windows consoles that cannot show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// True when the stream is a terminal. On Windows a Cygwin or MSYS terminal (a named pipe with the
// terminal's name) counts as one.
bool IsTerminal(int fd);

// Writes all bytes to the stream with as few system calls as the stream allows (one, unless it takes
// only part). Returns false with `error` set when the stream refuses the bytes.
bool WriteAll(int fd, std::string_view bytes, std::string* error = nullptr);

// Writes UTF-8 text that may hold ANSI colour sequences to a standard stream, as WriteAll does. A Windows
// console is switched to process virtual-terminal sequences itself at the first write; one that cannot
// gets the text through the attribute translator below. Either way it is shown as UTF-8.
bool WriteToConsole(int fd, std::string_view bytes, std::string* error = nullptr);

// Windows console text attributes (the bit values of the console API).
namespace attr {
inline constexpr std::uint16_t kBlue = 0x0001;
inline constexpr std::uint16_t kGreen = 0x0002;
inline constexpr std::uint16_t kRed = 0x0004;
inline constexpr std::uint16_t kIntensity = 0x0008;
inline constexpr std::uint16_t kBackBlue = 0x0010;
inline constexpr std::uint16_t kBackGreen = 0x0020;
inline constexpr std::uint16_t kBackRed = 0x0040;
inline constexpr std::uint16_t kBackIntensity = 0x0080;
inline constexpr std::uint16_t kForeMask = 0x000F;
inline constexpr std::uint16_t kBackMask = 0x00F0;
}  // namespace attr

// One piece of translated output: text to write with the attribute that is current for it.
struct ConsoleRun {
  std::uint16_t attribute = 0;
  std::string text;
  bool operator==(const ConsoleRun&) const = default;
};

// Turns text with ANSI "select graphic rendition" sequences (ESC [ n ; n ... m) into runs of plain
// text, each with the console attribute that the sequences before it selected. Other escape sequences
// are dropped. A sequence cut off at the end of one call is completed by the next call.
class AnsiAttributeTranslator {
 public:
  explicit AnsiAttributeTranslator(std::uint16_t default_attribute = attr::kRed | attr::kGreen | attr::kBlue)
      : default_(default_attribute) {
    reset();
  }

  std::vector<ConsoleRun> Translate(std::string_view bytes);
  // The attribute for text written now.
  std::uint16_t current() const;

 private:
  void reset();
  void apply_sgr(std::string_view params);

  std::uint16_t default_;
  std::uint16_t fore_ = 0;  // colour bits, intensity included for the bright colours
  std::uint16_t back_ = 0;  // background bits
  bool bold_ = false;
  std::string pending_;  // an unfinished escape sequence
};

#ifdef _WIN32
// Writes to a Windows console through the translator, with console attribute changes, as WriteToConsole
// does for a console without virtual-terminal processing. Returns false when writing fails.
bool WriteConsoleThroughAttributes(int fd, std::string_view bytes);
#endif

}  // namespace vesk::platform
