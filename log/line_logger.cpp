#include "log/line_logger.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace vesk::log {

void LineLog(std::string_view fixed_text, std::string_view error_text) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {} {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fixed_text, error_text);
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vesk::log
