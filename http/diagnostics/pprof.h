// Read-only diagnostic routes of a server, bound when `pprofEnabled` is on: process memory, threads, open
// connections and the registered gauges (gauges.h), each answered as JSON, plus an index that lists
// them. They are bound on the server itself (no group, no envelope), for GET only, under `pprofPattern`
// ("/debug/pprof" when it is empty), and appear in the route table like every other route.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/settings.h"

namespace vesk::http {

class Server;

inline constexpr std::string_view kDefaultPprofPrefix = "/debug/pprof";

// The routes' prefix: `pprofPattern` with a leading "/" and no trailing "/", or the default when empty.
std::string PprofPrefix(const ServerSettings& s);

// Binds the routes; does nothing while `pprofEnabled` is off. Called once, during start.
void EnterPprofRoutes(Server& server);

// The figures of the process status file; a figure the text does not hold stays empty.
struct ProcessStatus {
  std::optional<std::int64_t> resident_bytes;       // VmRSS
  std::optional<std::int64_t> resident_peak_bytes;  // VmHWM
  std::optional<std::int64_t> virtual_bytes;        // VmSize
  std::optional<std::int64_t> virtual_peak_bytes;   // VmPeak
  std::optional<std::int64_t> threads;              // Threads
};

// Reads the "Name:\tvalue" lines of /proc/<pid>/status; "kB" values become bytes.
ProcessStatus ParseProcessStatus(std::string_view text);
// The current process's figures.
ProcessStatus ReadProcessStatus();

// Whether `name` is a built-in route's below the prefix ("memory", ...), which no gauge may take.
bool IsBuiltInPprofRoute(std::string_view name);

}  // namespace vesk::http
