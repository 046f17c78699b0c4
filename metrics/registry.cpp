/*
 * Keeps one process-wide list of named collectors under a mutex and runs them all into a writer.
 */
#include "metrics/registry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vesk::metrics {
namespace {

struct Collectors {
  std::mutex mu;
  std::vector<std::pair<std::string, Collector>> list;  // guarded by mu
};

Collectors& collectors() {
  static auto* c = new Collectors;  // scrapes may run while the process ends
  return *c;
}

}  // namespace

void RegisterCollector(std::string name, Collector collect) {
  Collectors& c = collectors();
  std::lock_guard lock(c.mu);
  for (auto& [n, existing] : c.list) {
    if (n == name) {
      // Replaced in place, so the collector keeps its position in the output.
      existing = std::move(collect);
      return;
    }
  }
  c.list.emplace_back(std::move(name), std::move(collect));
}

void CollectAll(TextWriter& out) {
  // Copied under the lock and run without it: a collector may then register another without
  // deadlock, and one just replaced may still run once more.
  std::vector<Collector> now;
  {
    Collectors& c = collectors();
    std::lock_guard lock(c.mu);
    for (const auto& [n, collect] : c.list) now.push_back(collect);
  }
  for (const Collector& collect : now) collect(out);
}

}  // namespace vesk::metrics
