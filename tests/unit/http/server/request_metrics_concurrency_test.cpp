// The server's request figures, counted from many I/O threads at once while a scrape reads them: every
// request is counted under its route's path, and paths that are no route's never become labels.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/server/request_metrics.h"
#include "metrics/exposition.h"

namespace vesk::http {
namespace {

TEST(RequestMetricsConcurrency, CountsEveryRequestUnderItsRoute) {
  constexpr int kThreads = 8, kEach = 20000;
  RequestMetrics requests({"/a", "/b"});
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) requests.Count(t % 2 ? "/a" : "/elsewhere", t % 2 == 1, 200, 1000);
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        metrics::TextWriter w;
        requests.Write(w);
      }
    });
  }
  metrics::TextWriter w;
  requests.Write(w);
  const std::string half = std::to_string(kThreads / 2 * kEach);
  EXPECT_NE(w.text().find("vesk_http_requests_total{route=\"/a\",status=\"200\"} " + half + "\n"), std::string::npos);
  EXPECT_NE(w.text().find("vesk_http_requests_total{route=\"unmatched\",status=\"200\"} " + half + "\n"),
            std::string::npos);
  EXPECT_NE(w.text().find("vesk_http_request_duration_seconds_count{route=\"/a\"} " + half + "\n"), std::string::npos);
  EXPECT_EQ(w.text().find("route=\"/b\",status"), std::string::npos);  // nothing counted there
  EXPECT_EQ(w.text().find("/elsewhere"), std::string::npos);
}

}  // namespace
}  // namespace vesk::http
