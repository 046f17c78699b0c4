// The call context handed to commands, handlers and loggers: the trace identifier, values for the
// logger's context keys, and the current request of the HTTP layer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct TraceId {
  std::array<std::uint8_t, 16> bytes{};

  // 32 lower-case hexadecimal digits.
  std::string hex() const;
  // The same digits, without an allocation.
  std::array<char, 32> hex_digits() const;
  bool is_zero() const;
  // A new identifier: nanoseconds since the epoch (little-endian), a process-wide counter that starts at
  // a random value (little-endian), four random bytes.
  static TraceId Generate();
  // The trace id of a valid W3C traceparent header value, or nullopt.
  static std::optional<TraceId> FromTraceparent(std::string_view header);
};

class Context {
 public:
  Context() = default;
  explicit Context(TraceId trace) : trace_(trace) {}

  const std::optional<TraceId>& trace() const { return trace_; }
  void set_trace(TraceId t) { trace_ = t; }

  // Values the logger's ctxKeys setting picks out.
  const std::map<std::string, std::string, std::less<>>& values() const { return values_; }
  void set_value(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

  // The HTTP layer's current request (opaque here).
  void* request() const { return request_; }
  void set_request(void* r) { request_ = r; }

  // The running command record (opaque here).
  const void* command() const { return command_; }
  void set_command(const void* c) { command_ = c; }

 private:
  std::optional<TraceId> trace_;
  std::map<std::string, std::string, std::less<>> values_;
  void* request_ = nullptr;
  const void* command_ = nullptr;
};

// The process-wide context made at start-up; it carries the start-up trace identifier.
Context& InitialContext();

}  // namespace vesk
