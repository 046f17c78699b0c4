// The access logger and the error logger of one HTTP server: copies of the server logger's settings,
// taken at each one's first entry (under a lock) and kept from then on.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ctx/context.h"
#include "log/logger.h"
#include "log/request_log.h"

namespace vesk::log {

// The server settings that act on the request logs.
struct RequestLogSettings {
  bool log_stdout = true;
  bool error_stack = true;
  bool error_log_enabled = true;
  std::string error_log_pattern = "error-{Ymd}.log";
  bool access_log_enabled = false;
  std::string access_log_pattern = "access-{Ymd}.log";
};

class RequestLoggers {
 public:
  // `server_logger` must outlive this object.
  RequestLoggers(const Logger& server_logger, RequestLogSettings settings)
      : server_(server_logger), settings_(std::move(settings)) {}

  // After a request: the error entry (when the request has an error and the error log is enabled),
  // then the access entry (when enabled).
  void Log(const Context* ctx, const RequestLogRecord& r);
  void LogError(const Context* ctx, const RequestLogRecord& r);
  void LogAccess(const Context* ctx, const RequestLogRecord& r);
  // The same from texts borrowed for the call.
  void Log(const Context* ctx, const RequestLogView& r);
  void LogError(const Context* ctx, const RequestLogView& r);
  void LogAccess(const Context* ctx, const RequestLogView& r);

  // The loggers, made from the server logger at first use.
  Logger& AccessLogger();
  Logger& ErrorLogger();
  // The stack mode of the error log's records, read with the error logger's settings: like them it is
  // kept from the first entry on, so no entry asks the process settings again.
  StackMode ErrorStackMode();

  const RequestLogSettings& settings() const { return settings_; }

 private:
  const Logger& server_;
  RequestLogSettings settings_;
  std::once_flag access_once_;
  std::once_flag error_once_;
  std::unique_ptr<Logger> access_;
  std::unique_ptr<Logger> error_;
  StackMode error_stack_mode_ = StackMode::Brief;  // written once under error_once_
};

}  // namespace vesk::log
