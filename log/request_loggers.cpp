/*
 * Writes up to two entries per finished request through two loggers built on first use from the
 * server logger, each with its own file pattern. The record overloads wrap their argument in a
 * view and forward it. The view overloads check the enabling settings before asking for a logger,
 * so a disabled log does not build one.
 */
#include "log/request_loggers.h"

namespace vesk::log {

Logger& RequestLoggers::AccessLogger() {
  std::call_once(access_once_, [this] {
    auto logger = std::make_unique<Logger>(server_);
    // The settings are changed before the logger is moved into access_, and call_once holds other
    // threads back until then, so no caller gets a half-configured logger.
    Settings& s = logger->mutable_settings();
    s.file = settings_.access_log_pattern;
    s.stdout_print = settings_.log_stdout;
    s.level_print = false;
    access_ = std::move(logger);
  });
  return *access_;
}

Logger& RequestLoggers::ErrorLogger() {
  std::call_once(error_once_, [this] {
    auto logger = std::make_unique<Logger>(server_);
    Settings& s = logger->mutable_settings();
    s.file = settings_.error_log_pattern;
    s.stdout_print = settings_.log_stdout;
    s.level_print = false;
    s.st_status = 0;  // the entry carries the error's own record instead
    error_stack_mode_ = CurrentStackMode();
    error_ = std::move(logger);
  });
  return *error_;
}

StackMode RequestLoggers::ErrorStackMode() {
  // Called for its side effect: building the error logger is what stores error_stack_mode_.
  ErrorLogger();
  return error_stack_mode_;
}

void RequestLoggers::LogError(const Context* ctx, const RequestLogRecord& r) { LogError(ctx, ViewOf(r)); }

void RequestLoggers::LogAccess(const Context* ctx, const RequestLogRecord& r) { LogAccess(ctx, ViewOf(r)); }

void RequestLoggers::Log(const Context* ctx, const RequestLogRecord& r) { Log(ctx, ViewOf(r)); }

void RequestLoggers::LogError(const Context* ctx, const RequestLogView& r) {
  if (!settings_.error_log_enabled || !r.error) return;
  Logger& logger = ErrorLogger();
  // Checked before composing, so a filtered level costs no text.
  if (!logger.Enabled(Level::Error)) return;
  logger.WriteComposed(Level::Error, ctx, EntryOptions{.stack = false, .posted = true}, ErrorLogTextSizeHint(r),
                       [&](std::string& out) { AppendErrorLogText(out, r, settings_.error_stack, error_stack_mode_); });
}

void RequestLoggers::LogAccess(const Context* ctx, const RequestLogView& r) {
  if (!settings_.access_log_enabled) return;
  AccessLogger().WriteText(Level::Print, ctx, AccessLogText(r), EntryOptions{.stack = false, .posted = true});
}

void RequestLoggers::Log(const Context* ctx, const RequestLogView& r) {
  LogError(ctx, r);
  LogAccess(ctx, r);
}

}  // namespace vesk::log
