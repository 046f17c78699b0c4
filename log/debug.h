// The internal debug output: diagnostic lines of the server's own components on standard output,
// printed only when the process-wide switch `vesk.debug` is on (off when absent, empty, "0" or
// "false"). A line reads "<date> <time.ms> [INTE] <file>:<line> {<trace id>} <message>"; an internal
// error line is followed by "Caller Stack:" and a call-stack listing.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "ctx/context.h"
#include "log/clock.h"
#include "log/console_sink.h"

namespace vesk::log {

inline constexpr std::string_view kDebugSetting = "vesk.debug";

class DebugOutput {
 public:
  DebugOutput(bool enabled, std::shared_ptr<ConsoleSink> sink, Clock clock = SystemClock())
      : enabled_(enabled), sink_(std::move(sink)), clock_(std::move(clock)) {}

  // The process's instance: the switch read once, standard output.
  static DebugOutput& Instance();

  bool enabled() const { return enabled_; }
  void Line(const Context* ctx, std::string_view message, const std::source_location& where);
  void ErrorLine(const Context* ctx, std::string_view message, const std::source_location& where);

  // The text of a line without its listing (exposed for tests).
  std::string Format(const Context* ctx, std::string_view message, const std::source_location& where) const;

 private:
  bool enabled_;
  std::shared_ptr<ConsoleSink> sink_;
  Clock clock_;
};

// Whether the switch is on now (reads the option or environment variable).
bool DebugSwitchOn();

inline void Internal(const Context* ctx, std::string_view message,
                     const std::source_location& where = std::source_location::current()) {
  DebugOutput& out = DebugOutput::Instance();
  if (out.enabled()) out.Line(ctx, message, where);
}

inline void InternalError(const Context* ctx, std::string_view message,
                          const std::source_location& where = std::source_location::current()) {
  DebugOutput& out = DebugOutput::Instance();
  if (out.enabled()) out.ErrorLine(ctx, message, where);
}

}  // namespace vesk::log
