/*
 * Keeps request counts and durations per route and writes them out as metrics. The constructor
 * fixes the set of routes, so Count can search it without a lock while Write reads the same
 * counters.
 */
#include "http/server/request_metrics.h"

#include <algorithm>

namespace vesk::http {

// Count's binary search needs the labels sorted, and one entry per path keeps its figures
// together. The two catch-all entries go in after route_count_ is taken, so the search never lands
// on them.
RequestMetrics::RequestMetrics(std::vector<std::string> route_paths) {
  std::sort(route_paths.begin(), route_paths.end());
  route_paths.erase(std::unique(route_paths.begin(), route_paths.end()), route_paths.end());
  for (std::string& p : route_paths) routes_.push_back(std::make_unique<Route>(std::move(p)));
  route_count_ = routes_.size();
  routes_.push_back(std::make_unique<Route>("other"));
  routes_.push_back(std::make_unique<Route>("unmatched"));
}

void RequestMetrics::Count(std::string_view path, bool served, int status, std::int64_t elapsed_ns) {
  auto first = routes_.begin(), last = routes_.begin() + static_cast<std::ptrdiff_t>(route_count_);
  auto at = std::lower_bound(first, last, path, [](const auto& r, std::string_view p) { return r->label < p; });
  // The catch-all is only the default; an exact label match replaces it, whatever `served` says.
  Route* route = served ? routes_[route_count_].get() : routes_[route_count_ + 1].get();
  if (at != last && (*at)->label == path) route = at->get();
  // Status 404 goes to slot 304; 0 or 600 goes to slot 500, the last.
  const int slot = status >= kFirstStatus && status < kFirstStatus + kStatuses ? status - kFirstStatus : kStatuses;
  route->by_status[static_cast<std::size_t>(slot)].Add();
  route->durations.Observe(elapsed_ns);
}

void RequestMetrics::Write(metrics::TextWriter& out) const {
  out.Family("vesk_http_requests_total", "counter", "HTTP requests answered, by route and status");
  for (const auto& r : routes_) {
    for (int slot = 0; slot <= kStatuses; ++slot) {
      std::uint64_t n = r->by_status[static_cast<std::size_t>(slot)].value();
      // Each route has 501 slots, so only statuses that occurred are written.
      if (n == 0) continue;
      std::string status = slot == kStatuses ? "0" : std::to_string(slot + kFirstStatus);
      out.Sample("vesk_http_requests_total", {{"route", r->label}, {"status", status}}, n);
    }
  }
  out.Family("vesk_http_request_duration_seconds", "histogram",
             "time from a request's header to the end of its handling, by route");
  for (const auto& r : routes_)
    out.Histogram("vesk_http_request_duration_seconds", {{"route", r->label}}, r->durations);
}

}  // namespace vesk::http
