// The text exposition's exact bytes: families, labels with escaping, histograms with cumulative buckets.
#include <gtest/gtest.h>

#include "metrics/counter.h"
#include "metrics/exposition.h"
#include "metrics/registry.h"

namespace vesk::metrics {
namespace {

TEST(TextWriter, WritesFamiliesSamplesAndHistogramsAsTheFormatHasThem) {
  constexpr double bounds[] = {0.001, 0.5};
  Histogram h(bounds);
  // Observations are in nanoseconds and bounds in seconds: 1'000'000 ns is exactly 0.001 s, and a
  // bound includes its own value. The buckets add up as 1, 2, 3, and the sum is 0.001 + 0.002 +
  // 0.9 = 0.903.
  h.Observe(1'000'000);    // at the first bound: counted there
  h.Observe(2'000'000);    // 2 ms
  h.Observe(900'000'000);  // above every bound
  TextWriter w;
  // Help text escapes the backslash and the newline; label values escape the double quote as well.
  w.Family("x_total", "counter", "help with \\ and\nline");
  w.Sample("x_total", {{"route", "/a\"b\\c\nd"}, {"status", "200"}}, std::uint64_t{7});
  w.Sample("x_total", {}, 0.5);
  w.Family("d_seconds", "histogram", "durations");
  w.Histogram("d_seconds", {{"route", "/a"}}, h);
  EXPECT_EQ(w.text(),
            "# HELP x_total help with \\\\ and\\nline\n"
            "# TYPE x_total counter\n"
            "x_total{route=\"/a\\\"b\\\\c\\nd\",status=\"200\"} 7\n"
            "x_total 0.5\n"
            "# HELP d_seconds durations\n"
            "# TYPE d_seconds histogram\n"
            "d_seconds_bucket{route=\"/a\",le=\"0.001\"} 1\n"
            "d_seconds_bucket{route=\"/a\",le=\"0.5\"} 2\n"
            "d_seconds_bucket{route=\"/a\",le=\"+Inf\"} 3\n"
            "d_seconds_sum{route=\"/a\"} 0.903\n"
            "d_seconds_count{route=\"/a\"} 3\n");
}

// A replaced collector keeps its place: "first" now writes 3 but still comes before "second". The
// whole text is compared, so another collector registered earlier in this process would make the
// test fail if it wrote anything.
TEST(Registry, RunsEveryCollectorInOrderAndReplacesOneOfTheSameName) {
  RegisterCollector("first", [](TextWriter& w) { w.Sample("a", {}, std::uint64_t{1}); });
  RegisterCollector("second", [](TextWriter& w) { w.Sample("b", {}, std::uint64_t{2}); });
  RegisterCollector("first", [](TextWriter& w) { w.Sample("a", {}, std::uint64_t{3}); });
  TextWriter w;
  CollectAll(w);
  EXPECT_EQ(w.text(), "a 3\nb 2\n");
}

}  // namespace
}  // namespace vesk::metrics
