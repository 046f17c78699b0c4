// The health route answers 503 once the server's shutdown has begun: a request whose body is still on
// its way when the shutdown starts is answered that way, so a load balancer stops sending.
#include <gtest/gtest.h>

#include <thread>

#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "support/http_client.h"
#include "support/wait.h"

namespace vesk::testing {
namespace {

TEST(HealthShutdown, AnswersServiceUnavailableOnceTheShutdownHasBegun) {
  auto* server = new http::Server("default");  // left allocated, as its threads may still be ending
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  server->settings().health_path = "/healthz";
  ASSERT_EQ(server->Start(), nullptr);
  const int port = server->ports().at(0);
  EXPECT_EQ(HttpRequest(port, "GET", "/healthz").body, R"({"status":"ok"})");

  Client c(port);
  ASSERT_TRUE(c.Send("GET /healthz HTTP/1.1\r\nHost: " + Client::Host(port) + "\r\nContent-Length: 2\r\n\r\nx"));
  // The header must have been read before the shutdown starts, or the connection counts as idle and is
  // closed; nothing outside the server tells when it has been, so this waits as the shutdown tests do.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread shutdown([server] { server->Shutdown("interrupt"); });
  EXPECT_TRUE(WaitFor([&] { return server->shutting_down(); }));
  ASSERT_TRUE(c.Send("y"));
  std::optional<HttpResponse> r = c.ReadResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, R"({"status":"shutting down"})");
  shutdown.join();
  server->Wait();
}

}  // namespace
}  // namespace vesk::testing
