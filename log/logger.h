// The structured logger: levels with tags and colours, one entry per call, written to the console
// (standard output, one write per entry) and, when a directory is set, to a file named by a date
// pattern. With flag 1 entries are written by one background worker in the order of the calls.
//
// Two instances matter: the server logger, which the HTTP server owns and the configuration file
// changes, and Default(), the process-wide logger with fixed defaults. Loggers may be called from any
// thread; their settings are changed only while the program is being set up.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "ctx/context.h"
#include "errors/error.h"
#include "json/value.h"
#include "log/clock.h"
#include "log/console_sink.h"
#include "log/entry.h"
#include "log/level.h"
#include "log/settings.h"
#include "log/stack_text.h"

namespace vesk::log {

class FilePool;

// A value's text in an entry: strings as they are, errors as their log text (client bytes escaped),
// others as fmt prints them.
template <class T>
std::string ValueText(const T& v) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    return v ? std::string(v) : std::string();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_convertible_v<const T&, errors::ErrorPtr>) {
    const errors::ErrorPtr& e = v;
    return e ? e->log_text() : std::string("<nil>");
  } else if constexpr (std::is_base_of_v<errors::Error, T>) {
    return v.log_text();
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return v.to_text();
  } else {
    return fmt::format("{}", v);
  }
}

class Logger {
 public:
  // The defaults (DefaultSettings), standard output, the system clock, the process's file pool.
  Logger();
  explicit Logger(Settings s);
  // A copy with the same settings and destinations.
  Logger(const Logger& other);
  Logger& operator=(const Logger&) = delete;
  ~Logger();

  const Settings& settings() const { return settings_; }
  Settings& mutable_settings() { return settings_; }
  // Applies a logger node of the configuration file (see ApplySettingsMap).
  errors::ErrorPtr ApplySettingsFromMap(const json::Object& m);
  // Sets the file directory, creating it when missing.
  errors::ErrorPtr SetPath(const std::string& path);
  void SetLevel(int level_set) { settings_.level = level_set; }

  // Replaceable destinations and time source (tests put a fake terminal and a fixed clock here).
  void SetConsole(std::shared_ptr<ConsoleSink> console) { console_ = std::move(console); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  void SetFilePool(std::shared_ptr<FilePool> pool) { pool_ = std::move(pool); }
  const std::shared_ptr<ConsoleSink>& console() const { return console_; }

  // Whether an entry of this level would be written at all.
  bool Enabled(Level level) const { return LevelPasses(level, settings_.level); }

  // Writes one entry whose values are the single text given.
  void Write(Level level, const Context* ctx, std::string_view text, EntryOptions opts = {});
  // The same, taking the text over instead of copying it.
  void WriteText(Level level, const Context* ctx, std::string text, EntryOptions opts = {});
  // Writes one entry whose single value `append_content(std::string&)` appends; `size_hint` is the
  // value's expected size. When the entry's text is the same for every destination and is written now
  // (no level tag, caller, listing or flag 1), the value goes straight into that text, which is laid
  // out once; otherwise it is made on its own and written as by WriteText.
  template <class AppendContent>
  void WriteComposed(Level level, const Context* ctx, EntryOptions opts, std::size_t size_hint,
                     AppendContent&& append_content) {
    if (!LevelPasses(level, settings_.level) || (!settings_.stdout_print && settings_.path.empty())) return;
    std::string out;
    if (!lays_out_once(level, opts)) {
      out.reserve(size_hint);
      append_content(out);
      emit(capture(level, ctx, std::move(out), opts));
      return;
    }
    TimePoint time;
    const std::size_t content_from = begin_composed(level, ctx, opts, size_hint, out, time);
    append_content(out);
    end_composed(std::move(out), content_from, opts, time);
  }
  // Writes one entry of several values (joined by JoinValues).
  void WriteValues(Level level, const Context* ctx, const std::vector<std::string>& values, EntryOptions opts = {});

  template <class... A>
  void Print(const Context* ctx, const A&... v) {
    WriteValues(Level::Print, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Debug(const Context* ctx, const A&... v) {
    if (Enabled(Level::Debug)) WriteValues(Level::Debug, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Info(const Context* ctx, const A&... v) {
    if (Enabled(Level::Info)) WriteValues(Level::Info, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Notice(const Context* ctx, const A&... v) {
    if (Enabled(Level::Notice)) WriteValues(Level::Notice, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Warning(const Context* ctx, const A&... v) {
    if (Enabled(Level::Warning)) WriteValues(Level::Warning, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Error(const Context* ctx, const A&... v) {
    if (Enabled(Level::Error)) WriteValues(Level::Error, ctx, {ValueText(v)...});
  }
  template <class... A>
  void Critical(const Context* ctx, const A&... v) {
    if (Enabled(Level::Critical)) WriteValues(Level::Critical, ctx, {ValueText(v)...});
  }

  // Writes (with listing), then throws a fault carrying the text.
  [[noreturn]] void Panic(const Context* ctx, std::string_view text);
  // Writes (with listing unless opts say otherwise), flushes everything, then ends the process with
  // exit status 1.
  [[noreturn]] void Fatal(const Context* ctx, std::string_view text, EntryOptions opts = {});

  template <class... A>
  void Printf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    Write(Level::Print, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Debugf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Debug)) Write(Level::Debug, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Infof(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Info)) Write(Level::Info, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Noticef(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Notice)) Write(Level::Notice, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Warningf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Warning)) Write(Level::Warning, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Errorf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Error)) Write(Level::Error, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Criticalf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Critical)) Write(Level::Critical, ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  [[noreturn]] void Panicf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    Panic(ctx, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  [[noreturn]] void Fatalf(const Context* ctx, fmt::format_string<A...> f, A&&... a) {
    Fatal(ctx, fmt::format(f, std::forward<A>(a)...));
  }

  // The text of an entry as a destination would receive it, at the given time (exposed for tests;
  // the stack parts are those of this call).
  std::string Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts, bool colour,
                     TimePoint time) const;
  std::string Format(Level level, const Context* ctx, std::string_view text, const EntryOptions& opts, bool colour,
                     std::int64_t unix_ns) const {
    return Format(level, ctx, text, opts, colour,
                  TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(unix_ns))));
  }

  // The file an entry at `time` goes to ("" when no directory is set).
  std::string FilePath(TimePoint time) const;

 private:
  // The entry's time, level, trace id, context values and options: all its head needs.
  Entry capture_head(Level level, const Context* ctx, const EntryOptions& opts) const;
  Entry capture(Level level, const Context* ctx, std::string content, const EntryOptions& opts) const;
  void emit(Entry entry);
  bool lays_out_once(Level level, const EntryOptions& opts) const;
  // The pool the log files are written through: the one set, else the process's, its maintenance started.
  std::shared_ptr<FilePool> file_pool() const;
  // The head of a composed entry into `out`; gives where its content starts, and its time.
  std::size_t begin_composed(Level level, const Context* ctx, const EntryOptions& opts, std::size_t size_hint,
                             std::string& out, TimePoint& time) const;
  void end_composed(std::string out, std::size_t content_from, const EntryOptions& opts, TimePoint time);

  Settings settings_;
  std::shared_ptr<ConsoleSink> console_;
  Clock clock_;
  std::shared_ptr<FilePool> pool_;  // null: the process's pool
};

// The process-wide default logger with fixed defaults.
Logger& Default();

// An error message of the HTTP server's own connection handling (a failed TLS handshake, ...): trailing
// carriage returns and line feeds removed, written as an error entry whose listing leaves out one
// more frame.
void WriteServerMessage(Logger& logger, std::string_view message);

// Writes one prepared entry to the logger's destinations now (used by the worker of flag 1).
void WriteEntry(const Settings& s, const Entry& e, ConsoleSink* console, FilePool& pool);

}  // namespace vesk::log
