// The structured logger: levels with tags and colours, one entry per call written to the console and,
// when a directory is set, to a file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ctx/context.h"
#include "errors/error.h"
#include "json/value.h"

namespace vesk::log {

enum class Level : int {
  Print = 0,
  Debug = 16,
  Info = 32,
  Notice = 64,
  Warning = 128,
  Error = 256,
  Critical = 512,
  Panic = 1024,
  Fatal = 2048,
};

inline constexpr int kLevelsAll = 1008;

struct Settings {
  std::string path;
  std::string file = "{Y-m-d}.log";
  int level = kLevelsAll;
  bool stdout_print = true;
  bool header = true;
  bool level_print = true;
  std::string time_format;
  int flags = 40;
  std::string prefix;
  int st_status = 1;
  int st_skip = 0;
  std::string st_filter;
  std::vector<std::string> ctx_keys;
  std::map<int, std::string> level_prefixes;
  std::int64_t rotate_size = 0;
  std::int64_t rotate_expire_ns = 0;
  int rotate_backup_limit = 0;
  std::int64_t rotate_backup_expire_ns = 0;
  int rotate_backup_compress = 0;
  std::int64_t rotate_check_interval_ns = 3600LL * 1000000000LL;
  bool stdout_color_disabled = false;
  bool writer_color_enable = false;
};

// Per-call choices beyond the level.
struct EntryOptions {
  bool header = true;       // false: no time, level tag, trace id, prefix or caller
  bool stack = true;        // false: no "Stack:" listing even at error level and above
  bool trace = true;        // false: the context's trace id is not shown
  int extra_skip = 0;       // further innermost frames to leave out
};

// The level set of a level name ("ALL", "INFO", "PROD", ...), or -1 when the name is unknown.
int LevelSetFromName(std::string_view name);

class Logger {
 public:
  Logger();
  explicit Logger(Settings s);
  ~Logger();
  Logger(const Logger& other);
  Logger& operator=(const Logger&) = delete;

  const Settings& settings() const { return settings_; }
  Settings& mutable_settings() { return settings_; }
  // Applies a logger node of the configuration file.
  errors::ErrorPtr ApplySettingsFromMap(const json::Object& m);
  // Sets the file directory, creating it when missing.
  errors::ErrorPtr SetPath(const std::string& path);
  void SetLevel(int level_set) { settings_.level = level_set; }

  void Write(Level level, const Context* ctx, std::string_view text, EntryOptions opts = {});

  void Print(const Context* ctx, std::string_view text) { Write(Level::Print, ctx, text); }
  void Debug(const Context* ctx, std::string_view text) { Write(Level::Debug, ctx, text); }
  void Info(const Context* ctx, std::string_view text) { Write(Level::Info, ctx, text); }
  void Notice(const Context* ctx, std::string_view text) { Write(Level::Notice, ctx, text); }
  void Warning(const Context* ctx, std::string_view text) { Write(Level::Warning, ctx, text); }
  void Error(const Context* ctx, std::string_view text) { Write(Level::Error, ctx, text); }
  void Critical(const Context* ctx, std::string_view text) { Write(Level::Critical, ctx, text); }
  // Writes, then throws a fault carrying the text.
  [[noreturn]] void Panic(const Context* ctx, std::string_view text);
  // Writes, then ends the process with exit status 1.
  [[noreturn]] void Fatal(const Context* ctx, std::string_view text, EntryOptions opts = {});

  template <class... A>
  void Infof(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    Info(ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Errorf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    Error(ctx, fmt::format(f, std::forward<A>(a)...));
  }

  // Builds the text of an entry as the given destination would receive it (exposed for tests).
  std::string Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts,
                     bool color, std::int64_t unix_ns) const;

 private:
  Settings settings_;
};

// The process-wide default logger with fixed defaults.
Logger& Default();

}  // namespace vesk::log
