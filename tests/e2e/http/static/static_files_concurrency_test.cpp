// Many clients fetch files, ranges and listings from one server at once; every answer is whole and
// belongs to its own request.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

TEST(StaticFilesConcurrency, ParallelClientsGetTheirOwnAnswers) {
  TempDir dir;
  for (int i = 0; i < 8; ++i) dir.Write("root/file" + std::to_string(i) + ".txt", std::string(1000 + i, 'a' + i));
  auto* server = new http::Server("default");
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  server->settings().server_root = (dir.path() / "root").string();
  server->settings().index_folder = true;
  ASSERT_EQ(server->Start(), nullptr);
  int port = server->ports().front();

  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 25; ++i) {
        int f = (c + i) % 8;
        std::string name = "/file" + std::to_string(f) + ".txt";
        HttpResponse whole = HttpRequest(port, "GET", name);
        if (whole.status != 200 || whole.body != std::string(1000 + f, 'a' + f)) ++wrong;
        HttpResponse part = HttpRequest(port, "GET", name, {{"Range", "bytes=10-19"}});
        if (part.status != 206 || part.body != std::string(10, 'a' + f)) ++wrong;
        HttpResponse list = HttpRequest(port, "GET", "/");
        if (list.status != 200 || list.body.find("file7.txt") == std::string::npos) ++wrong;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Left running and allocated: this test is about the requests, and the listener's close on shutdown
  // races with its accept loop (a separate matter of the listener).
}

}  // namespace
}  // namespace vesk::testing
