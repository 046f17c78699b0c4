// Gauges: figures that parts above the web layer offer among the diagnostic routes (pprof.h registers
// and checks them), such as the count of connected chat clients. One store per process, safe from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::http {

struct Gauge {
  // The route below the diagnostics prefix (GET <prefix>/<name>); with its first letter in upper case it
  // also names the handler in the route table, "vesk/http.Pprof<Name>". ASCII letters and digits only.
  std::string name;
  std::string summary;  // the route's line in the index
  std::string member;   // the one member of the answer, {"<member>":<value>}
  // Called for every request, on any I/O thread, so it must be safe there; it should be quick.
  std::function<std::int64_t()> read;
};

// Adds `gauge` after the others, or puts it in the place of the one of the same name.
void StoreGauge(std::shared_ptr<const Gauge> gauge);
// The stored gauges in their order.
std::vector<std::shared_ptr<const Gauge>> StoredGauges();
// The stored gauge of `name`, or null.
std::shared_ptr<const Gauge> FindGauge(std::string_view name);

}  // namespace vesk::http
