/*
 * Reads CPU time and resident memory from the text files under /proc, returning -1 when a file or
 * field cannot be read.
 */
#include "proc_stats.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vesk::bench {

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/stat") : "/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The command name may hold spaces: fields are counted from the closing parenthesis.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, so the first word read is field 3.
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt: fields 3 to 13
  long long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  // The kernel counts in clock ticks: at 100 ticks per second, 250 ticks are 2.5 seconds.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::int64_t ResidentKiB(pid_t pid) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // stoll skips the blanks before the number and stops at the unit after it.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

}  // namespace vesk::bench
