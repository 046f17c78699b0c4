#include "log/logger.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace vesk::log {
namespace {

struct LevelInfo {
  Level level;
  const char* tag;
  int color;
};

constexpr LevelInfo kLevels[] = {
    {Level::Debug, "DEBU", 33},    {Level::Info, "INFO", 32},     {Level::Notice, "NOTI", 36},
    {Level::Warning, "WARN", 35},  {Level::Error, "ERRO", 31},    {Level::Critical, "CRIT", 91},
    {Level::Panic, "PANI", 91},    {Level::Fatal, "FATA", 91},
};

const LevelInfo* level_info(Level l) {
  for (const auto& i : kLevels) {
    if (i.level == l) return &i;
  }
  return nullptr;
}

bool console_color_allowed() {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return isatty(STDOUT_FILENO) == 1;
}

std::string format_time(std::int64_t unix_ns, int flags) {
  std::time_t secs = static_cast<std::time_t>(unix_ns / 1000000000LL);
  int millis = static_cast<int>((unix_ns / 1000000LL) % 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += ' ';
    out += part;
  };
  if (flags & 8) add(fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  if (flags & 16) add(fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec));
  if (flags & 32) add(fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, millis));
  return out;
}

std::mutex& console_mutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

int LevelSetFromName(std::string_view name) {
  std::string n(name);
  for (char& c : n) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (n == "ALL" || n == "DEV" || n == "DEVELOP" || n == "DEBU" || n == "DEBUG") return 1008;
  if (n == "INFO") return 992;
  if (n == "NOTI" || n == "NOTICE") return 960;
  if (n == "WARN" || n == "WARNING" || n == "PROD" || n == "PRODUCT") return 896;
  if (n == "ERRO" || n == "ERROR") return 768;
  if (n == "CRIT" || n == "CRITICAL") return 512;
  return -1;
}

Logger::Logger() = default;
Logger::Logger(Settings s) : settings_(std::move(s)) {}
Logger::~Logger() = default;
Logger::Logger(const Logger& other) : settings_(other.settings_) {}

errors::ErrorPtr Logger::ApplySettingsFromMap(const json::Object& m) {
  if (m.empty()) return errors::New("configuration cannot be empty");
  return nullptr;
}

errors::ErrorPtr Logger::SetPath(const std::string& path) {
  if (path.empty()) return errors::New("logging path is empty");
  settings_.path = path;
  return nullptr;
}

std::string Logger::Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts,
                           bool color, std::int64_t unix_ns) const {
  std::string out;
  auto add = [&](std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
  };
  bool header = opts.header && settings_.header;
  if (header) add(format_time(unix_ns, settings_.flags));
  if (header && settings_.level_print) {
    if (const LevelInfo* li = level_info(level)) {
      std::string tag = fmt::format("[{}]", li->tag);
      if (color) tag = fmt::format("\x1b[{}m{}\x1b[0m", li->color, tag);
      add(tag);
    }
  }
  if (opts.header && opts.trace && ctx && ctx->trace()) add("{" + ctx->trace()->hex() + "}");
  if (header) add(settings_.prefix);
  if (!out.empty() && !text.empty()) {
    if (text.front() == '\n') text.remove_prefix(0);
    out += ' ';
  }
  out += text;
  out += '\n';
  return out;
}

void Logger::Write(Level level, const Context* ctx, std::string_view text, EntryOptions opts) {
  int bit = static_cast<int>(level);
  if (level != Level::Print && level != Level::Panic && level != Level::Fatal && !(settings_.level & bit)) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  if (settings_.stdout_print) {
    bool color = !settings_.stdout_color_disabled && console_color_allowed();
    std::string entry = Format(level, ctx, text, opts, color, ns);
    std::lock_guard lock(console_mutex());
    std::fwrite(entry.data(), 1, entry.size(), stdout);
    std::fflush(stdout);
  }
}

void Logger::Panic(const Context* ctx, std::string_view text) {
  Write(Level::Panic, ctx, text);
  throw errors::Fault(errors::New(std::string(text)));
}

void Logger::Fatal(const Context* ctx, std::string_view text, EntryOptions opts) {
  Write(Level::Fatal, ctx, text, opts);
  std::fflush(stdout);
  std::_Exit(1);
}

Logger& Default() {
  static Logger logger;
  return logger;
}

}  // namespace vesk::log
