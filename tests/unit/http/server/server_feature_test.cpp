// Installed features on an in-process server at 127.0.0.1: their steps in installation order around the
// start sequence, a refused preparation, the start of a server without routes, and serve hooks before
// and after the routes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/request.h"
#include "http/routing/route_group.h"
#include "http/routing/router.h"
#include "http/server/feature.h"
#include "http/server/server.h"
#include "support/http_client.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;

// Writes down every step it takes, under its own name; its own route answers with that name.
class RecordingFeature final : public http::ServerFeature {
 public:
  struct Options {
    errors::ErrorPtr prepare_error;
    bool serves_without_routes = false;
  };
  RecordingFeature(std::string name, std::vector<std::string>& steps, Options options)
      : name_(std::move(name)), steps_(steps), options_(std::move(options)) {}

  void AddServeHooks(http::Router&) override { steps_.push_back(name_ + ".hooks"); }
  void EnterRoutes(http::Server& server) override {
    steps_.push_back(name_ + ".routes");
    server.Group("/", [this](http::RouteGroup& g) {
      g.BindFunc("GET", "/" + name_, "feature." + name_, [this](http::Request& r) -> asio::awaitable<void> {
        r.Write(name_);
        co_return;
      });
    });
  }
  errors::ErrorPtr Prepare(http::ServerSettings&) override {
    steps_.push_back(name_ + ".prepare");
    return options_.prepare_error;
  }
  bool ServesWithoutRoutes(const http::ServerSettings&) const override { return options_.serves_without_routes; }
  errors::ErrorPtr Listening(http::Server& server) override {
    steps_.push_back(name_ + (server.ports().empty() ? ".listening without ports" : ".listening"));
    return nullptr;
  }

 private:
  std::string name_;
  std::vector<std::string>& steps_;
  Options options_;
};

// Left allocated after a start: its threads may still be finishing connections.
http::Server* NewServer() {
  auto* server = new http::Server("default");
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  return server;
}

void Stop(http::Server* server) {
  server->Shutdown("interrupt");
  server->Wait();
}

TEST(ServerFeatureTest, StepsRunInInstallationOrderAtTheirPlaceInTheStart) {
  std::vector<std::string> steps;
  http::Server* server = NewServer();
  server->Install(std::make_unique<RecordingFeature>("a", steps, RecordingFeature::Options{}));
  server->Install(std::make_unique<RecordingFeature>("b", steps, RecordingFeature::Options{}));
  EXPECT_EQ(steps, (std::vector<std::string>{"a.hooks", "b.hooks"}));  // at installation
  ASSERT_EQ(server->Start(), nullptr);
  EXPECT_EQ(steps, (std::vector<std::string>{"a.hooks", "b.hooks", "a.routes", "b.routes", "a.prepare", "b.prepare",
                                             "a.listening", "b.listening"}));
  // The routes a feature enters are routes like any other.
  EXPECT_EQ(HttpRequest(server->ports().front(), "GET", "/b").body, "b");
  Stop(server);
}

TEST(ServerFeatureTest, RefusedPreparationEndsTheStartBeforeAnyListener) {
  std::vector<std::string> steps;
  http::Server server("default");
  server.settings().address = "127.0.0.1:0";
  server.Install(std::make_unique<RecordingFeature>("a", steps, RecordingFeature::Options{}));
  server.Install(std::make_unique<RecordingFeature>(
      "b", steps, RecordingFeature::Options{.prepare_error = errors::New("b refuses its settings")}));
  server.Install(std::make_unique<RecordingFeature>("c", steps, RecordingFeature::Options{}));
  errors::ErrorPtr err = server.Start();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->own_text(), "b refuses its settings");
  EXPECT_TRUE(server.ports().empty());
  EXPECT_EQ(steps.back(), "b.prepare");
}

struct RoutelessCase {
  std::string label;
  bool feature_serves;
  std::string start_error;  // empty: the server starts
};

class RoutelessStartTest : public ::testing::TestWithParam<RoutelessCase> {};

// Without any route a server starts only when a feature answers requests by itself.
TEST_P(RoutelessStartTest, StartsOnlyWhenAFeatureServes) {
  const RoutelessCase& c = GetParam();
  class Bare final : public http::ServerFeature {
   public:
    explicit Bare(bool serves) : serves_(serves) {}
    bool ServesWithoutRoutes(const http::ServerSettings&) const override { return serves_; }

   private:
    bool serves_;
  };
  http::Server* server = NewServer();
  server->Install(std::make_unique<Bare>(c.feature_serves));
  errors::ErrorPtr err = server->Start();
  if (c.start_error.empty()) {
    ASSERT_EQ(err, nullptr) << c.label;
    EXPECT_EQ(HttpRequest(server->ports().front(), "GET", "/").status, 404) << c.label;
    Stop(server);
  } else {
    ASSERT_NE(err, nullptr) << c.label;
    EXPECT_EQ(err->own_text(), c.start_error) << c.label;
    delete server;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RoutelessStartTest,
                         ::testing::Values(
                             RoutelessCase{
                                 "no feature serves", false,
                                 "there's no route set or static feature enabled, did you forget import the router?"},
                             RoutelessCase{"a feature serves", true, ""}),
                         [](const ::testing::TestParamInfo<RoutelessCase>& param) {
                           return param.param.feature_serves ? "Serves" : "Refused";
                         });

// Serve hooks on a server with the routes /x/routed and /late/routed.
class ServeHookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = NewServer();
    server_->Group("/", [](http::RouteGroup& g) {
      for (std::string path : {"/x/routed", "/late/routed"}) {
        g.BindFunc("GET", path, "route", [](http::Request& r) -> asio::awaitable<void> {
          r.Write("route");
          co_return;
        });
      }
    });
    http::Router& router = server_->router();
    using Point = http::Router::HookPoint;
    // Answers under /x before any route: the request's path, then the path before trimming.
    router.AddServeHook(Point::BeforeRoutes, [](http::Request& r, std::string_view untrimmed) {
      if (r.path().rfind("/x/", 0) != 0) return false;
      r.Write("early " + r.path() + " " + std::string(untrimmed));
      return true;
    });
    // Would answer under /x too, but the first hook comes first.
    router.AddServeHook(Point::BeforeRoutes, [](http::Request& r, std::string_view) {
      if (r.path() != "/second" && r.path().rfind("/x/", 0) != 0) return false;
      r.Write("second");
      return true;
    });
    // Answers under /late, for paths no route serves.
    router.AddServeHook(Point::Unrouted, [](http::Request& r, std::string_view) {
      if (r.path().rfind("/late/", 0) != 0) return false;
      r.set_status(202);
      r.Write("late");
      return true;
    });
    ASSERT_EQ(server_->Start(), nullptr);
  }
  static void TearDownTestSuite() { Stop(server_); }
  static int port() { return server_->ports().front(); }
  static inline http::Server* server_ = nullptr;
};

struct HookCase {
  std::string target;
  int status;
  std::string body;
};

class ServeHookCaseTest : public ServeHookTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(ServeHookCaseTest, AnswersInTheirPlaceAroundTheRoutes) {
  const HookCase& c = GetParam();
  HttpResponse r = HttpRequest(port(), "GET", c.target);
  EXPECT_EQ(r.status, c.status) << c.target;
  EXPECT_EQ(r.body, c.body) << c.target;
  // A hook's answer is finished like every other: it carries the trace identifier.
  EXPECT_TRUE(r.Header("Trace-Id").has_value()) << c.target;
}

INSTANTIATE_TEST_SUITE_P(Table, ServeHookCaseTest,
                         ::testing::Values(HookCase{"/x/routed", 200, "early /x/routed /x/routed"},
                                           HookCase{"/x/a//", 200, "early /x/a /x/a//"},
                                           HookCase{"/second", 200, "second"}, HookCase{"/late/routed", 200, "route"},
                                           HookCase{"/late/other", 202, "late"},
                                           HookCase{"/elsewhere", 404, "Not Found"}));

}  // namespace
}  // namespace vesk::testing
