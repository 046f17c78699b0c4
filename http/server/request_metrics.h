// The HTTP server's own figures for the metrics route: requests by route and status, and their
// durations by route. Made at start when the metrics route is configured; the route labels are the
// paths of the routes then, so arbitrary request paths never become labels ("other" stands for a
// request served without a route of its own, "unmatched" for one that nothing served).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/counter.h"
#include "metrics/exposition.h"

namespace vesk::http {

// Counting is safe for concurrent access; the label set is fixed when made.
class RequestMetrics {
 public:
  explicit RequestMetrics(std::vector<std::string> route_paths);

  // One answered request: one lookup among the route paths (no allocation) and three relaxed additions.
  void Count(std::string_view path, bool served, int status, std::int64_t elapsed_ns);

  void Write(metrics::TextWriter& out) const;

 private:
  static constexpr int kFirstStatus = 100;
  static constexpr int kStatuses = 500;  // 100 to 599; anything else counts as 0

  struct Route {
    explicit Route(std::string name) : label(std::move(name)), durations(metrics::kRequestSecondsBounds) {}
    std::string label;
    std::array<metrics::Counter, kStatuses + 1> by_status;  // the last slot: a status outside 100..599
    metrics::Histogram durations;
  };
  std::vector<std::unique_ptr<Route>> routes_;  // sorted by label; then "other" and "unmatched"
  std::size_t route_count_ = 0;
};

}  // namespace vesk::http
