// Test doubles for the logger: a console that records what it is given and says whether it is a
// terminal, a fixed clock and a fixed local time zone; and reading rotated, compressed log files.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "log/clock.h"
#include "log/console_sink.h"
#include "support/lines.h"
#include "support/system.h"

namespace vesk::testing {

class FakeConsole : public log::ConsoleSink {
 public:
  explicit FakeConsole(bool terminal = false) : terminal_(terminal) {}
  bool Write(std::string_view entry, std::string* error) override {
    std::lock_guard lock(mu_);
    if (fail_) {
      if (error) *error = "refused";
      return false;
    }
    writes_.emplace_back(entry);
    return true;
  }
  bool IsTerminal() const override { return terminal_; }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  std::string all() const {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& w : writes_) s += w;
    return s;
  }
  void set_fail(bool f) { fail_ = f; }

 private:
  bool terminal_;
  bool fail_ = false;
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
};

// 2025-01-31 09:05:07.042 in the zone set by UseZone.
inline log::TimePoint FixedTime() {
  using namespace std::chrono;
  return log::TimePoint(sys_days{year{2025} / 1 / 31} + hours{9} + minutes{5} + seconds{7} + milliseconds{42});
}

inline log::Clock FixedClock(log::TimePoint t = FixedTime()) {
  return [t] { return t; };
}

// The content of a gzip file.
inline std::string ReadGzip(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return {};
  std::string out;
  char buf[8192];
  int n = 0;
  while ((n = gzread(in, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(in);
  return out;
}

// Every log line of `path` and its backups (compressed or not), backups first in rotation order.
inline std::vector<std::string> AllRotatedLines(const std::string& path, const std::vector<std::string>& backups) {
  std::vector<std::string> lines;
  for (const std::string& b : backups) {
    bool gz = b.size() > 3 && b.compare(b.size() - 3, 3, ".gz") == 0;
    for (auto& l : SplitLines(gz ? ReadGzip(b) : ReadFile(b))) lines.push_back(std::move(l));
  }
  for (auto& l : SplitLines(ReadFile(path))) lines.push_back(std::move(l));
  return lines;
}

}  // namespace vesk::testing
