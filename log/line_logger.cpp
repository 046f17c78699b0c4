/*
 * Writes operands as one line behind a local date and time to the second, through a process-wide
 * logger that is never deleted. A failed write is not returned to the caller but passed to the
 * internal debug output.
 */
#include "log/line_logger.h"

#include <fmt/format.h>

#include "log/debug.h"
#include "log/time_layout.h"

namespace vesk::log {

LineLogger& LineLogger::Instance() {
  static auto* logger = new LineLogger();
  return *logger;
}

std::string LineLogger::Format(const std::vector<std::string>& operands) const {
  LocalTime t = ToLocalTime(clock_());
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    // Tests the position, not the text, so an empty operand keeps its place: {"a", "", "b"} gives
    // two spaces between a and b.
    if (i) line += ' ';
    line += operands[i];
  }
  line += '\n';
  return line;
}

void LineLogger::Write(const std::vector<std::string>& operands) {
  std::string error;
  // The sink serialises whole writes, so lines never interleave.
  if (!sink_->Write(Format(operands), &error)) Internal(nullptr, "line logger write failed: " + error);
}

void LineLog(std::string_view fixed_text, const errors::Error& err) {
  LineLogger::Instance().Write({std::string(fixed_text), err.log_text()});
}

}  // namespace vesk::log
