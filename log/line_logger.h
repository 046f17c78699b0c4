// The standard line logger: plain, time-stamped lines on standard error, written whole and one at a
// time. Used by the chat, which logs a fixed text ending in a colon and an error's text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "log/clock.h"
#include "log/console_sink.h"
#include "log/logger.h"

namespace vesk::log {

// Writes "YYYY/MM/DD HH:MM:SS <fixed_text> <error's log text>\n" to standard error in one write. The log
// text has the bytes a client sent escaped (a close reason, ...), so the line stays one line.
void LineLog(std::string_view fixed_text, const errors::Error& err);

class LineLogger {
 public:
  explicit LineLogger(std::shared_ptr<ConsoleSink> sink = StderrSink(), Clock clock = SystemClock())
      : sink_(std::move(sink)), clock_(std::move(clock)) {}

  // The process's instance on standard error.
  static LineLogger& Instance();

  // "YYYY/MM/DD HH:MM:SS " + operands joined by single spaces + "\n", local time.
  std::string Format(const std::vector<std::string>& operands) const;
  // Writes one whole line; lines of one sink never interleave.
  void Write(const std::vector<std::string>& operands);

 private:
  std::shared_ptr<ConsoleSink> sink_;
  Clock clock_;
};

// The line logger with any operands, each converted to text.
template <class... A>
void StdLog(const A&... operands) {
  LineLogger::Instance().Write({ValueText(operands)...});
}

}  // namespace vesk::log
