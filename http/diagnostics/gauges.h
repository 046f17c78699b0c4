// Gauges: single figures that the parts above the web layer offer among the diagnostic routes
// (pprof.h), such as the count of connected chat clients. The web layer knows them by name only. One
// registry per process; safe for concurrent access.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::http {

struct Gauge {
  // The route below the diagnostics prefix, GET <prefix>/<name>. ASCII letters and digits.
  std::string name;
  std::string summary;  // the route's line in the index
  std::string member;   // the answer's one member
  // Called for every request, on any I/O thread: it must be safe there, and quick.
  std::function<std::int64_t()> read;

  // The route's handler in the route table: "vesk/http.Pprof" and the name with its first letter in
  // upper case ("chat" -> "vesk/http.PprofChat").
  std::string HandlerName() const;
  // The route's answer now: {"<member>":<value>}.
  json::Value Answer() const;
};

// Adds `gauge` after the ones registered before, or puts it in the place of the one of the same name.
// A server binds the gauges registered when it starts. Errors (InvalidParameter): a name that is empty,
// holds anything but letters and digits, or is a built-in route's; an empty member; no read function.
errors::ErrorPtr RegisterGauge(Gauge gauge);

// The registered gauges, in their order.
std::vector<std::shared_ptr<const Gauge>> RegisteredGauges();

}  // namespace vesk::http
