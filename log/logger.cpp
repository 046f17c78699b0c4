/*
 * Turns log calls into entries and sends them to a console sink, a log file, or both. An entry
 * usually goes through capture, emit and WriteEntry, which lays it out for each destination,
 * either on the calling thread or, with the async flag, in a task posted to the AsyncWriter. An
 * entry whose text is the same everywhere takes a shorter path: begin_composed writes the head,
 * the caller appends the content, and end_composed closes the text and writes it. Both paths read
 * settings_ without a lock, and write failures are reported through Internal rather than to the
 * caller.
 */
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
// The settings are copied, so later changes to one logger don't reach the other, while the sink
// and pool stay shared through their pointers.
Logger::Logger(const Logger& other)
    : settings_(other.settings_), console_(other.console_), clock_(other.clock_), pool_(other.pool_) {}
Logger::~Logger() = default;

errors::ErrorPtr Logger::ApplySettingsFromMap(const json::Object& m) { return ApplySettingsMap(settings_, m); }

errors::ErrorPtr Logger::SetPath(const std::string& path) { return ApplyPath(settings_, path); }

Entry Logger::capture_head(Level level, const Context* ctx, const EntryOptions& opts) const {
  Entry e;
  e.time = clock_();
  e.level = level;
  if (opts.trace && ctx && ctx->trace()) e.trace = *ctx->trace();
  if (!settings_.ctx_keys.empty()) e.ctx_values = ContextValues(ctx, settings_.ctx_keys);
  e.options = opts;
  return e;
}

Entry Logger::capture(Level level, const Context* ctx, std::string content, const EntryOptions& opts) const {
  Entry e = capture_head(level, ctx, opts);
  e.content = std::move(content);
  // Capturing is cheap (addresses only); names and files are resolved when the entry is written.
  if (WantsCaller(settings_, opts) || WantsListing(settings_, level, opts)) {
    // The stack has to be taken here, on the calling thread: with the async flag WriteEntry runs
    // later, where the caller's frames are gone.
    Stack stack(0, kMaxFrames);
    e.stack = std::make_shared<const Stack>(std::move(stack));
  }
  return e;
}

namespace {

// Needs a non-empty s.path, since back() on an empty string is undefined; callers check this
// first. The name comes from the entry's own time, so an entry written late still goes to the file
// of the moment it was logged.
std::string file_path(const Settings& s, TimePoint time) {
  std::string path = s.path;
  if (path.back() != '/' && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  path += ExpandFilePattern(s.file, ToLocalTime(time));
  return path;
}

void append_to_file(const Settings& s, TimePoint time, std::string_view text, FilePool& pool) {
  std::string error;
  if (!pool.Append(file_path(s, time), text, RotationPolicy::From(s), &error)) {
    Internal(nullptr, "log file write failed: " + error);
  }
}

// A posted text is handed over with no result to check here; only the direct write can report an
// error.
void write_to_console(ConsoleSink& console, std::string text, bool posted) {
  if (posted) {
    console.Post(std::move(text));
    return;
  }
  std::string error;
  if (!console.Write(text, &error)) Internal(nullptr, "console write failed: " + error);
}

}  // namespace

std::string Logger::FilePath(TimePoint time) const {
  return settings_.path.empty() ? std::string() : file_path(settings_, time);
}

void WriteEntry(const Settings& s, const Entry& e, ConsoleSink* console, FilePool& pool) {
  // Resolved once and used by both layouts below, which are made separately because console and
  // file may differ in colour.
  StackParts parts = e.stack ? ResolveStackParts(s, e, CurrentStackMode()) : StackParts{};
  if (s.stdout_print && console) {
    write_to_console(*console, LayoutEntry(s, e, parts, ConsoleColourAllowed(s.stdout_color_disabled, *console)),
                     e.options.posted);
  }
  if (!s.path.empty()) append_to_file(s, e.time, LayoutEntry(s, e, parts, s.writer_color_enable), pool);
}

// Async entries must outlive the call, callers and listings need a captured stack, and colour
// could make console and file texts differ, so each of these rules out the single layout.
bool Logger::lays_out_once(Level level, const EntryOptions& opts) const {
  return !(settings_.flags & flag::kAsync) && !WantsCaller(settings_, opts) && !WantsListing(settings_, level, opts) &&
         ColourFreeLayout(settings_, level, opts);
}

std::size_t Logger::begin_composed(Level level, const Context* ctx, const EntryOptions& opts, std::size_t size_hint,
                                   std::string& out, TimePoint& time) const {
  // Only what the head shows: an entry laid out once takes nothing from the call stack.
  const Entry head = capture_head(level, ctx, opts);
  // Handed back so that end_composed picks the file by the time shown in the head; a second clock
  // reading could fall past midnight and name another day's file.
  time = head.time;
  // An entry that only the console takes over (posted, no file) goes in storage the console hands back.
  if (opts.posted && settings_.stdout_print && console_ && settings_.path.empty()) out = console_->TakeBuffer();
  // Must follow TakeBuffer, whose assignment replaces the whole string and would discard the
  // reserved room.
  out.reserve(kEntryHeadRoom + head.ctx_values.size() + settings_.prefix.size() + size_hint);
  AppendEntryHead(out, settings_, head, StackParts{}, false);
  return StartEntryContent(out);
}

void Logger::end_composed(std::string out, std::size_t content_from, const EntryOptions& opts, TimePoint time) {
  AppendEntryTail(out, content_from, StackParts{});
  // One text for both destinations: the console takes it over unless the file still needs it.
  const bool to_file = !settings_.path.empty();
  // Copies the text when the file still needs it and moves it otherwise, so out must not be read
  // again unless to_file is true.
  if (settings_.stdout_print && console_) write_to_console(*console_, to_file ? out : std::move(out), opts.posted);
  if (!to_file) return;
  append_to_file(settings_, time, out, *file_pool());
}

std::shared_ptr<FilePool> Logger::file_pool() const {
  if (pool_) return pool_;
  std::shared_ptr<FilePool> pool = FilePool::Instance();
  // Reached for every file entry of a logger without its own pool, so StartMaintenance has to bear
  // repeated calls.
  pool->StartMaintenance();
  return pool;
}

void Logger::emit(Entry entry) {
  std::shared_ptr<FilePool> pool = settings_.path.empty() ? pool_ : file_pool();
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

// The level filter only affects the written entry: the fault is thrown even when Write drops the
// text.
void Logger::Panic(const Context* ctx, std::string_view text) {
  Write(Level::Panic, ctx, text);
  throw errors::Fault(errors::New(std::string(text)));
}

void Logger::Fatal(const Context* ctx, std::string_view text, EntryOptions opts) {
  Write(Level::Fatal, ctx, text, opts);
  // Has to come before _Exit, which runs no exit handlers or static destructors that could still
  // write out pending entries.
  FlushAll();
  std::_Exit(1);
}

std::string Logger::Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts,
                           bool colour, TimePoint time) const {
  Entry e = capture(level, ctx, std::string(text), opts);
  // Replaces the clock reading made by capture, so the text depends on the time passed in.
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
