// The diagnostic routes through a real server on 127.0.0.1: each route's JSON members, the registered
// gauges among them, the index, the prefix setting, GET only, and their absence while switched off.
#include <algorithm>
#include <atomic>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include "http/diagnostics/gauges.h"
#include "http/diagnostics/pprof.h"
#include "http/routing/route_group.h"
#include "http/routing/router.h"
#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;

// The value of the "chat" gauge that the suite's servers show, as the chat hub's count would be.
std::atomic<std::int64_t> chat_clients{0};

// The gauge as the program registers it, over the test's own count.
errors::ErrorPtr RegisterChatGauge() {
  // Registering under a name already in use replaces that gauge and succeeds with null, so each
  // StartServer may call this again. The reader captures nothing and loads an atomic, because it
  // is called on the server's threads.
  return http::RegisterGauge({.name = "chat", .summary = "connected chat clients", .member = "clients", .read = [] {
                                return chat_clients.load();
                              }});
}

// Runs a server inside the test process on a free port; the caller ends it with Stop. An empty
// pattern leaves the prefix at /debug/pprof.
http::Server* StartServer(bool pprof, std::string pattern = {}) {
  auto* server = new http::Server("default");
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  server->settings().pprof_enabled = pprof;
  server->settings().pprof_pattern = std::move(pattern);
  // Has to come before Start, since a server serves the gauges that are registered when it starts.
  EXPECT_EQ(RegisterChatGauge(), nullptr);
  // An ordinary route beside the diagnostic ones; the connection test uses it to hold a connection
  // open.
  server->Group("/app", [](http::RouteGroup& g) {
    g.BindFunc("GET", "/ping", "probe.Ping", [](http::Request& r) -> asio::awaitable<void> {
      r.Write("pong");
      co_return;
    });
  });
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so cannot
  // stand in a function that returns one.
  EXPECT_EQ(server->Start(), nullptr);
  return server;
}

// Shutdown begins the end and Wait blocks until the server has finished, so the next test does not
// overlap with it.
void Stop(http::Server* server) {
  server->Shutdown("interrupt");
  server->Wait();
  // Left allocated: its threads may still be finishing connections.
}

// The JSON object of a 200 application/json answer.
rapidjson::Document JsonOf(int port, const std::string& target) {
  HttpResponse r = HttpRequest(port, "GET", target);
  EXPECT_EQ(r.status, 200) << target << "\n" << r.raw;
  EXPECT_EQ(r.Header("Content-Type"), "application/json") << target;
  EXPECT_TRUE(r.Header("Trace-Id").has_value());
  rapidjson::Document d;
  d.Parse(r.body.c_str());
  // The checks do not stop the function, so after a failure the caller may get a document that is
  // no object.
  EXPECT_FALSE(d.HasParseError()) << r.body;
  EXPECT_TRUE(d.IsObject()) << r.body;
  return d;
}

// The tests share one server, started once for the suite. They also share chat_clients with it, so
// each test leaves the count at 0 for the next.
class PprofRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = StartServer(true); }
  static void TearDownTestSuite() { Stop(server_); }
  void TearDown() override { chat_clients = 0; }
  static int port() { return server_->ports().front(); }
  static inline http::Server* server_ = nullptr;
};

// Compares the whole text, so the order of the routes is fixed too: built-in ones first, then the
// gauges. The list ends with chat because this server started before wsQueue was registered by the
// test further down.
TEST_F(PprofRoutesTest, IndexListsEveryRoute) {
  HttpResponse r = HttpRequest(port(), "GET", "/debug/pprof");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"routes":[)"
            R"({"path":"/debug/pprof/memory","summary":"resident and virtual memory of the process, in bytes"},)"
            R"({"path":"/debug/pprof/threads","summary":"threads of the process"},)"
            R"({"path":"/debug/pprof/connections","summary":"HTTP connections the server holds open"},)"
            R"({"path":"/debug/pprof/chat","summary":"connected chat clients"}]})");
  EXPECT_EQ(HttpRequest(port(), "GET", "/debug/pprof/").body, r.body);
  // No envelope: the answer is the route's own JSON.
  EXPECT_EQ(r.body.find("\"code\""), std::string::npos);
}

TEST_F(PprofRoutesTest, MemoryInBytes) {
  rapidjson::Document d = JsonOf(port(), "/debug/pprof/memory");
  for (const char* member : {"residentBytes", "residentPeakBytes", "virtualBytes", "virtualPeakBytes"}) {
    ASSERT_TRUE(d.HasMember(member) && d[member].IsInt64()) << member;
    // A running process holds far more than 1 MiB, so a value given in kB by mistake would most
    // likely be caught here.
    EXPECT_GT(d[member].GetInt64(), 1024 * 1024) << member;
  }
  EXPECT_EQ(d.MemberCount(), 4u);
  // Resident pages are part of the virtual size, and a current value cannot exceed its own peak,
  // so these hold whatever the process uses.
  EXPECT_LE(d["residentBytes"].GetInt64(), d["virtualBytes"].GetInt64());
  EXPECT_LE(d["residentBytes"].GetInt64(), d["residentPeakBytes"].GetInt64());
}

TEST_F(PprofRoutesTest, ThreadsCountsTheServersThreads) {
  rapidjson::Document d = JsonOf(port(), "/debug/pprof/threads");
  ASSERT_TRUE(d.HasMember("count") && d["count"].IsInt64());
  // The server lives in the test process, so the count covers the test's main thread and at least
  // one thread of the server.
  EXPECT_GE(d["count"].GetInt64(), 2);
  EXPECT_EQ(d.MemberCount(), 1u);
}

TEST_F(PprofRoutesTest, ConnectionsCountsOpenConnections) {
  rapidjson::Document alone = JsonOf(port(), "/debug/pprof/connections");
  ASSERT_TRUE(alone.HasMember("open") && alone["open"].IsInt64());
  EXPECT_GE(alone["open"].GetInt64(), 1);  // the asking connection itself
  EXPECT_EQ(alone.MemberCount(), 1u);

  // A second, idle keep-alive connection is counted while it stays open.
  asio::io_context io;
  asio::ip::tcp::socket idle(io);
  idle.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port())});
  // HTTP/1.1 keeps the connection open unless told otherwise, so it stays idle after this one
  // answer.
  std::string ping = "GET /app/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(idle, asio::buffer(ping));
  char buf[512];
  // Waiting for the answer proves that the server has accepted this connection; connect alone can
  // return before that, and the count could miss it.
  std::size_t got = idle.read_some(asio::buffer(buf));
  ASSERT_NE(std::string_view(buf, got).find("pong"), std::string_view::npos);
  rapidjson::Document two = JsonOf(port(), "/debug/pprof/connections");
  // At least two, the idle connection and the asking one. Not exactly two, as connections of
  // earlier requests may still be closing.
  EXPECT_GE(two["open"].GetInt64(), 2);
  idle.close();
}

TEST_F(PprofRoutesTest, AGaugeAnswersItsMemberWithTheValueOfTheMoment) {
  EXPECT_EQ(HttpRequest(port(), "GET", "/debug/pprof/chat").body, R"({"clients":0})");
  // Changed while the server runs: the second answer must be 7, which shows that the gauge is read
  // for each request and not stored at the start.
  chat_clients = 7;
  EXPECT_EQ(HttpRequest(port(), "GET", "/debug/pprof/chat").body, R"({"clients":7})");
  JsonOf(port(), "/debug/pprof/chat");  // status, content type, trace id
}

// A server binds the gauges registered when it starts: one registered again in their place reaches the
// servers started afterwards, while those already running keep answering with theirs.
TEST_F(PprofRoutesTest, AGaugeRegisteredAgainReachesTheServersStartedAfterwards) {
  // The old gauge gives 2 under "clients" and the new one -2 under "open", so each answer shows
  // which gauge a server holds.
  chat_clients = 2;
  ASSERT_EQ(
      http::RegisterGauge({.name = "chat", .summary = "s", .member = "open", .read = [] { return std::int64_t{-2}; }}),
      nullptr);
  auto* later = new http::Server("later");
  http::InstallStandardFeatures(*later);
  later->settings().address = "127.0.0.1:0";
  later->settings().dump_router_map = false;
  later->settings().pprof_enabled = true;
  ASSERT_EQ(later->Start(), nullptr);
  EXPECT_EQ(HttpRequest(later->ports().front(), "GET", "/debug/pprof/chat").body, R"({"open":-2})");
  // The suite's server started before the replacement, so it still answers with the member and the
  // reader it was bound to.
  EXPECT_EQ(HttpRequest(port(), "GET", "/debug/pprof/chat").body, R"({"clients":2})");
  Stop(later);
  // Gauges are registered for the whole process, so the usual one is put back for the tests that
  // follow.
  ASSERT_EQ(RegisterChatGauge(), nullptr);
}

TEST_F(PprofRoutesTest, GetOnly) {
  for (std::string method : {"POST", "PUT", "DELETE", "HEAD"}) {
    for (std::string target : {"/debug/pprof", "/debug/pprof/memory", "/debug/pprof/chat"}) {
      HttpResponse r = HttpRequest(port(), method, target);
      // A wrong method is answered like an unknown path, with 404 and not 405. HEAD is listed
      // because it is not served by the GET route here.
      EXPECT_EQ(r.status, 404) << method << " " << target;
    }
  }
  EXPECT_EQ(HttpRequest(port(), "GET", "/debug/pprof/unknown").status, 404);
}

TEST_F(PprofRoutesTest, RoutesAreInTheRouteTable) {
  std::vector<std::string> rows;
  for (const auto& item : server_->router().items()) {
    if (item->type != http::ItemType::Handler) continue;
    // A row is method, pattern, handler name and the number of middleware, so the 0 at the end of
    // the wanted rows says that none is attached to these routes.
    rows.push_back(item->method + " " + item->pattern + " " + item->handler_name + " " +
                   std::to_string(item->middleware.size()));
  }
  for (std::string want :
       {"GET /debug/pprof vesk/http.PprofIndex 0", "GET /debug/pprof/memory vesk/http.PprofMemory 0",
        "GET /debug/pprof/threads vesk/http.PprofThreads 0",
        "GET /debug/pprof/connections vesk/http.PprofConnections 0", "GET /debug/pprof/chat vesk/http.PprofChat 0"}) {
    EXPECT_NE(std::find(rows.begin(), rows.end(), want), rows.end()) << want;
  }
}

// The pattern "diag/" has no leading slash and a trailing one; both are put right to "/diag". The
// last request shows that the pattern replaces the default prefix and does not add a second one.
TEST(PprofPatternTest, PatternSetsThePrefix) {
  http::Server* server = StartServer(true, "diag/");
  int port = server->ports().front();
  EXPECT_EQ(HttpRequest(port, "GET", "/diag/threads").status, 200);
  HttpResponse index = HttpRequest(port, "GET", "/diag");
  EXPECT_NE(index.body.find(R"("path":"/diag/memory")"), std::string::npos) << index.body;
  EXPECT_EQ(HttpRequest(port, "GET", "/debug/pprof/threads").status, 404);
  Stop(server);
}

TEST(PprofPatternTest, PrefixForms) {
  // Pairs of setting and resulting prefix: a missing leading slash is added and all trailing ones
  // are dropped, so "/a/b//" gives "/a/b". A lone "/" leaves an empty prefix, which differs from
  // an empty setting, as that means the default.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/debug/pprof"}, {"/diag", "/diag"}, {"diag", "/diag"}, {"/a/b//", "/a/b"}, {"/", ""}};
  for (const auto& [pattern, prefix] : cases) {
    http::ServerSettings s;
    s.pprof_pattern = pattern;
    EXPECT_EQ(http::PprofPrefix(s), prefix) << pattern;
  }
}

TEST(PprofOffTest, OffByDefault) {
  EXPECT_FALSE(http::ServerSettings{}.pprof_enabled);
  http::Server* server = StartServer(false);
  int port = server->ports().front();
  for (std::string target : {"/debug/pprof", "/debug/pprof/memory", "/debug/pprof/threads"}) {
    HttpResponse r = HttpRequest(port, "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "Not Found");
  }
  // A 404 alone could also come from a handler, so the route table is searched too: switched off,
  // the routes are not registered at all.
  for (const auto& item : server->router().items()) EXPECT_EQ(item->handler_name.find("Pprof"), std::string::npos);
  Stop(server);
}

// The text has the form of Linux's /proc/self/status, where kB stands for 1024 bytes: VmRSS of
// 4096 kB must become 4194304 bytes. Lines with other names, such as SigQ, are passed over.
TEST(ProcessStatusTest, ParsesTheStatusLines) {
  std::string text =
      "Name:\tvesk\nVmPeak:\t  204800 kB\nVmSize:\t  102400 kB\nVmHWM:\t    8192 kB\nVmRSS:\t    4096 kB\n"
      "Threads:\t16\nSigQ:\t0/63494\n";
  http::ProcessStatus st = http::ParseProcessStatus(text);
  EXPECT_EQ(st.virtual_peak_bytes, 204800LL * 1024);
  EXPECT_EQ(st.virtual_bytes, 102400LL * 1024);
  EXPECT_EQ(st.resident_peak_bytes, 8192LL * 1024);
  EXPECT_EQ(st.resident_bytes, 4096LL * 1024);
  EXPECT_EQ(st.threads, 16);

  // A value that is no number, is empty or is negative leaves its field without a value instead of
  // 0, so a caller can tell "unknown" from a measured zero.
  http::ProcessStatus broken = http::ParseProcessStatus("VmRSS:\tlots kB\nThreads:\n\nnonsense\nVmSize: -5 kB");
  EXPECT_FALSE(broken.resident_bytes.has_value());
  EXPECT_FALSE(broken.threads.has_value());
  EXPECT_FALSE(broken.virtual_bytes.has_value());
  EXPECT_FALSE(http::ParseProcessStatus("").threads.has_value());
}

// Gauges come after the built-in routes, in the order of registration, both in the index and in the
// route table, each named after its gauge.
TEST(PprofGaugeTest, GaugesFollowTheBuiltInRoutesInTheirOrder) {
  ASSERT_EQ(
      http::RegisterGauge(
          {.name = "wsQueue", .summary = "queued texts", .member = "texts", .read = [] { return std::int64_t{12}; }}),
      nullptr);
  // StartServer registers chat again, after wsQueue, yet chat is expected first below: the tests
  // above registered it earlier, and replacing a gauge keeps its place.
  http::Server* server = StartServer(true, "/diag");
  const int port = server->ports().front();
  EXPECT_EQ(HttpRequest(port, "GET", "/diag/wsQueue").body, R"({"texts":12})");
  const std::string index = HttpRequest(port, "GET", "/diag").body;
  // Only the end of the index is compared, from the last built-in route on, as the order around
  // the gauges is what matters here.
  EXPECT_TRUE(index.ends_with(R"({"path":"/diag/connections","summary":"HTTP connections the server holds open"},)"
                              R"({"path":"/diag/chat","summary":"connected chat clients"},)"
                              R"({"path":"/diag/wsQueue","summary":"queued texts"}]})"))
      << index;
  std::vector<std::string> handlers;
  for (const auto& item : server->router().items()) {
    // The slash at the end of "/diag/" leaves out the index route itself, whose pattern is
    // "/diag".
    if (item->type == http::ItemType::Handler && item->pattern.starts_with("/diag/")) {
      handlers.push_back(item->pattern + " " + item->handler_name);
    }
  }
  // The handler is named after the gauge with its first letter in upper case: wsQueue gives
  // PprofWsQueue, while the path keeps wsQueue.
  EXPECT_NE(std::find(handlers.begin(), handlers.end(), "/diag/wsQueue vesk/http.PprofWsQueue"), handlers.end());
  Stop(server);
}

}  // namespace
}  // namespace vesk::testing
