#include "log/logger.h"

#include <cstdlib>

#include "log/async_writer.h"
#include "log/debug.h"
#include "log/file_pool.h"
#include "log/rotation.h"
#include "log/time_layout.h"
#include "platform/path_text.h"
#include "text/ascii.h"

namespace vesk::log {

Logger::Logger() : Logger(DefaultSettings()) {}
Logger::Logger(Settings s) : settings_(std::move(s)), console_(StdoutSink()), clock_(SystemClock()) {}
Logger::Logger(const Logger& other)
    : settings_(other.settings_), console_(other.console_), clock_(other.clock_), pool_(other.pool_) {}
Logger::~Logger() = default;

errors::ErrorPtr Logger::ApplySettingsFromMap(const json::Object& m) { return ApplySettingsMap(settings_, m); }

errors::ErrorPtr Logger::SetPath(const std::string& path) { return ApplyPath(settings_, path); }

Entry Logger::capture(Level level, const Context* ctx, std::string content, const EntryOptions& opts) const {
  Entry e;
  e.time = clock_();
  e.level = level;
  if (opts.trace && ctx && ctx->trace()) e.trace = ctx->trace()->hex();
  e.ctx_values = ContextValues(ctx, settings_.ctx_keys);
  e.content = std::move(content);
  e.options = opts;
  // Capturing is cheap (addresses only); names and files are resolved when the entry is written.
  if (WantsCaller(settings_, opts) || WantsListing(settings_, level, opts)) {
    Stack stack(0, kMaxFrames);
    e.stack = std::make_shared<const Stack>(std::move(stack));
  }
  return e;
}

std::string Logger::FilePath(TimePoint time) const {
  if (settings_.path.empty()) return {};
  std::string name = ExpandFilePattern(settings_.file, ToLocalTime(time));
  std::string path = settings_.path;
  if (path.back() != '/' && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  return path + name;
}

void WriteEntry(const Settings& s, const Entry& e, ConsoleSink* console, FilePool& pool) {
  StackParts parts = e.stack ? ResolveStackParts(s, e, CurrentStackMode()) : StackParts{};
  if (s.stdout_print && console && e.options.posted) {
    console->Post(LayoutEntry(s, e, parts, ConsoleColourAllowed(s.stdout_color_disabled, *console)));
  } else if (s.stdout_print && console) {
    std::string error;
    if (!console->Write(LayoutEntry(s, e, parts, ConsoleColourAllowed(s.stdout_color_disabled, *console)), &error)) {
      Internal(nullptr, "console write failed: " + error);
    }
  }
  if (!s.path.empty()) {
    std::string name = ExpandFilePattern(s.file, ToLocalTime(e.time));
    std::string path = s.path;
    if (path.back() != '/' && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
    path += name;
    std::string error;
    if (!pool.Append(path, LayoutEntry(s, e, parts, s.writer_color_enable), RotationPolicy::From(s), &error)) {
      Internal(nullptr, "log file write failed: " + error);
    }
  }
}

void Logger::emit(Entry entry) {
  std::shared_ptr<FilePool> pool = pool_;
  if (!pool && !settings_.path.empty()) {
    pool = FilePool::Instance();
    pool->StartMaintenance();
  }
  if (settings_.flags & flag::kAsync) {
    AsyncWriter::Instance().Post(
        [s = settings_, e = std::move(entry), console = console_, pool = std::move(pool)]() mutable {
          WriteEntry(s, e, console.get(), pool ? *pool : *FilePool::Instance());
        });
    return;
  }
  WriteEntry(settings_, entry, console_.get(), pool ? *pool : *FilePool::Instance());
}

void Logger::Write(Level level, const Context* ctx, std::string_view text, EntryOptions opts) {
  if (!LevelPasses(level, settings_.level) || (!settings_.stdout_print && settings_.path.empty())) return;
  emit(capture(level, ctx, std::string(text), opts));
}

void Logger::WriteText(Level level, const Context* ctx, std::string text, EntryOptions opts) {
  if (!LevelPasses(level, settings_.level) || (!settings_.stdout_print && settings_.path.empty())) return;
  emit(capture(level, ctx, std::move(text), opts));
}

void Logger::WriteValues(Level level, const Context* ctx, const std::vector<std::string>& values, EntryOptions opts) {
  if (!LevelPasses(level, settings_.level) || (!settings_.stdout_print && settings_.path.empty())) return;
  emit(capture(level, ctx, JoinValues(values), opts));
}

void Logger::Panic(const Context* ctx, std::string_view text) {
  Write(Level::Panic, ctx, text);
  throw errors::Fault(errors::New(std::string(text)));
}

void Logger::Fatal(const Context* ctx, std::string_view text, EntryOptions opts) {
  Write(Level::Fatal, ctx, text, opts);
  FlushAll();
  std::_Exit(1);
}

std::string Logger::Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts,
                           bool colour, TimePoint time) const {
  Entry e = capture(level, ctx, std::string(text), opts);
  e.time = time;
  return LayoutEntry(settings_, e, ResolveStackParts(settings_, e, CurrentStackMode()), colour);
}

void WriteServerMessage(Logger& logger, std::string_view message) {
  message = text::TrimTrailingChars(message, "\r\n");
  logger.Write(Level::Error, nullptr, message, EntryOptions{.extra_skip = 1});
}

Logger& Default() {
  static auto* logger = new Logger();  // never destroyed: exit handlers may still log
  return *logger;
}

}  // namespace vesk::log
