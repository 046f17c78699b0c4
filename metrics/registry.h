// The process's metric families beyond the HTTP server's own: each part that counts registers one
// collector, which writes its families at every scrape of the metrics route. Safe for concurrent
// access.
#pragma once

#include <functional>
#include <string>

#include "metrics/exposition.h"

namespace vesk::metrics {

using Collector = std::function<void(TextWriter&)>;

// Adds `collect` under `name`, or puts it in the place of the one of the same name.
void RegisterCollector(std::string name, Collector collect);

// Runs every collector, in the order of registration.
void CollectAll(TextWriter& out);

}  // namespace vesk::metrics
