// The settings of one logger instance, their defaults, and how a logger node of the configuration
// file changes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/value.h"
#include "log/level.h"

namespace vesk::log {

inline constexpr std::int64_t kSecondNs = 1000000000LL;

// Bits of the `flags` setting.
namespace flag {
inline constexpr int kAsync = 1;
inline constexpr int kFileLong = 2;   // caller as full file path and line
inline constexpr int kFileShort = 4;  // caller as file name and line
inline constexpr int kDate = 8;
inline constexpr int kTime = 16;
inline constexpr int kTimeMillis = 32;
inline constexpr int kCallerFunction = 64;
inline constexpr int kDefault = kDate | kTimeMillis;  // 40
}  // namespace flag

struct Settings {
  std::string path;                  // directory of log files; empty writes no files
  std::string file = "{Y-m-d}.log";  // file-name pattern inside `path`
  int level = kLevelsAll;
  bool stdout_print = true;
  bool header = true;
  bool level_print = true;
  std::string time_format;  // date-pattern letters (log/time_layout.h); empty: the `flags` layout
  int flags = flag::kDefault;
  std::string prefix;
  int st_status = 1;  // 1: error level and above carry a call-stack listing
  int st_skip = 0;
  std::string st_filter;
  std::vector<std::string> ctx_keys;
  std::map<int, std::string> level_prefixes;  // replacement tags by level bit
  std::int64_t rotate_size = 0;
  std::int64_t rotate_expire_ns = 0;
  int rotate_backup_limit = 0;
  std::int64_t rotate_backup_expire_ns = 0;
  int rotate_backup_compress = 0;
  std::int64_t rotate_check_interval_ns = 3600 * kSecondNs;
  bool stdout_color_disabled = false;
  bool writer_color_enable = false;
};

// Process-wide logger debug setting, on by default: off removes the debug bit from the defaults of
// every logger created afterwards.
inline constexpr std::string_view kLoggerDebugSetting = "vesk.log.debug";

// The defaults, with the logger debug setting applied.
Settings DefaultSettings();

// Applies a logger node: keys are matched exactly first, else loosely; "HeaderPrint" and
// "StdoutPrint" set `header` and `stdout` too. Refuses an empty node, an unknown level name, a rotate
// size with an unknown unit, an empty or uncreatable path, and values that cannot be converted.
errors::ErrorPtr ApplySettingsMap(Settings& s, const json::Object& node);

// The keys a logger node may hold, in table order.
const std::vector<std::string_view>& SettingNames();

// Sets the file directory (a trailing '\' removed), creating it when missing.
errors::ErrorPtr ApplyPath(Settings& s, std::string_view path);

}  // namespace vesk::log
