// The health and metrics routes of the real binary: off (no route) unless their paths are set; listed
// in the route table like every route when set; the metrics answer parsed by Prometheus' own parser,
// with figures that move as requests, logins and chat messages come.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "support/configured_server.h"
#include "support/find_program.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

using ServiceRoutesTest = ConfiguredServerTest;

// Samples by name and labels ("name{k=v,...}") -> value, as python3-prometheus-client reads them.
std::map<std::string, double> Scrape(int port) {
  HttpResponse r = HttpRequest(port, "GET", "/metrics");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type").value_or(""), "text/plain; version=0.0.4; charset=utf-8");
  // The script gets the answer's body on its standard input and prints one JSON array for each
  // sample, which the loop below takes apart line by line.
  ProcessOptions o;
  o.binary = DebianPython();
  o.args = {std::string(VESK_TESTS_DIR) + "/tools/parse_metrics.py"};
  o.stdin_text = r.body;
  RunResult parsed = RunToEnd(o);
  // A check that does not abort, since the fatal ASSERT macros need a function returning void and
  // this one returns the map.
  EXPECT_EQ(parsed.status, 0) << parsed.err << r.body;
  std::map<std::string, double> out;
  std::size_t start = 0;
  while (start < parsed.out.size()) {
    std::size_t end = parsed.out.find('\n', start);
    rapidjson::Document d;
    d.Parse(parsed.out.substr(start, end - start).c_str());
    start = end + 1;
    // Guards the indexing below: with exactly five elements, d[2] (name), d[3] (labels) and d[4]
    // (value) exist. Any other line fails the test but does not stop the reading.
    if (!d.IsArray() || d.Size() != 5) {
      ADD_FAILURE() << "bad line from the parser";
      continue;
    }
    std::string key = d[2].GetString();
    std::string labels;  // in the order of the text
    for (auto it = d[3].MemberBegin(); it != d[3].MemberEnd(); ++it) {
      // Values are joined without quotes, so a sample with route "/test/login" and status "401"
      // gets the labels "route=/test/login,status=401". The keys looked up in the tests must use
      // this form and this order.
      labels += (labels.empty() ? "" : ",") + std::string(it->name.GetString()) + "=" + it->value.GetString();
    }
    if (!labels.empty()) key += "{" + labels + "}";
    // A later sample with the same name and labels replaces the earlier one.
    out[key] = d[4].GetDouble();
  }
  return out;
}

TEST_F(ServiceRoutesTest, HealthAndMetricsAreRoutesOnlyWhenTheirPathsAreSet) {
  Start("");
  EXPECT_EQ(HttpRequest(port_, "GET", "/healthz").status, 404);
  std::optional<RouteTable> plain = WaitForRouteTable(*server_);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->Lists("/healthz"));
  EXPECT_FALSE(plain->Lists("/metrics"));
  // The first server has to end with 0 before the fixture starts the second one, since server_ and
  // port_ are used again for it below.
  ASSERT_EQ(Interrupt(*server_), 0);

  Start("  healthPath: /healthz\n  metricsPath: /metrics\n");
  std::optional<RouteTable> table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Cell("/healthz", "HANDLER"), "vesk/http.Health") << server_->Stdout();
  EXPECT_EQ(table->Cell("/healthz", "METHOD"), "GET");
  EXPECT_EQ(table->Cell("/metrics", "HANDLER"), "vesk/http.Metrics");
  HttpResponse health = HttpRequest(port_, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  EXPECT_EQ(health.Header("Content-Type").value_or(""), "application/json");
}

TEST_F(ServiceRoutesTest, TheFiguresMoveWithRequestsLoginsAndChatMessages) {
  Start("  metricsPath: /metrics\n");
  std::map<std::string, double> before = Scrape(port_);
  // operator[] yields 0 for a key that is not in the map, so an expected 0 means "not counted",
  // whether or not the sample is listed.
  EXPECT_EQ(before["vesk_logins_total{outcome=rejected}"], 0);
  EXPECT_EQ(before["vesk_chat_clients"], 0);
  // Process figures differ between runs and machines, so only lower bounds are checked.
  EXPECT_GT(before["process_resident_memory_bytes"], 1e6);
  EXPECT_GT(before["process_open_fds"], 3);

  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login?email=a@x&password=wrong").status, 401);
  EXPECT_EQ(HttpRequest(port_, "GET", "/nowhere").status, 404);
  WsClient chat(port_);
  ASSERT_TRUE(chat.Upgrade(port_));
  // Opcode 1 with the final bit is a whole text message in a single frame.
  chat.Send(ClientFrame(kFin | 1, "hello"));
  // Waiting for the echo puts the second scrape after the server has handled the message;
  // otherwise the chat figures could still be the old ones.
  auto echoed = chat.ReadFrame();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->payload, "hello");

  std::map<std::string, double> after = Scrape(port_);
  EXPECT_EQ(after["vesk_logins_total{outcome=rejected}"], 1);
  EXPECT_EQ(after["vesk_logins_total{outcome=success}"], 0);
  // The route label is the path without its query, so the address and password sent above do not
  // appear in it.
  EXPECT_EQ(after["vesk_http_requests_total{route=/test/login,status=401}"], 1);
  // The path /nowhere itself is not used as a label: requests without a route share "unmatched".
  EXPECT_EQ(after["vesk_http_requests_total{route=unmatched,status=404}"], 1);
  EXPECT_EQ(after["vesk_http_requests_total{route=/metrics,status=200}"], 1);  // the first scrape
  EXPECT_EQ(after["vesk_http_request_duration_seconds_count{route=/test/login}"], 1);
  // Buckets are cumulative, so the +Inf one must equal the count checked above.
  EXPECT_EQ(after["vesk_http_request_duration_seconds_bucket{route=/test/login,le=+Inf}"], 1);
  EXPECT_GT(after["vesk_http_request_duration_seconds_sum{route=/test/login}"], 0);
  // Holds because `chat` is still in scope, with its connection open, during the second scrape.
  EXPECT_EQ(after["vesk_chat_clients"], 1);
  EXPECT_EQ(after["vesk_chat_messages_fanned_out_total"], 1);
  EXPECT_EQ(after["vesk_chat_write_failures_total{reason=timeout}"], 0);
  EXPECT_GE(after["vesk_http_open_connections"], 1);
}

}  // namespace
}  // namespace vesk::testing
