// Route settings: nameToUriType's word forms, how a route's full path is joined, and routeOverWrite on
// an in-process server with two bindings of the same route.
#include <memory>
#include <source_location>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "http/request.h"
#include "http/response/envelope.h"
#include "http/routing/route.h"
#include "http/routing/route_group.h"
#include "http/routing/router.h"
#include "http/server/server.h"
#include "internal/controller/auth_controller.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;

struct UriCase {
  std::string name;
  std::string by_type[4];  // nameToUriType 0, 1, 2, 3
};

class NameToUriTest : public ::testing::TestWithParam<UriCase> {};

// Every name is converted with all four types, the type being the index into by_type, so a new
// type needs a new slot in each case. Type 4 and type -1 lie just outside the table on either side
// and must give the same word as slot 0.
TEST_P(NameToUriTest, EachTypeGivesItsWord) {
  for (int type = 0; type < 4; ++type) {
    EXPECT_EQ(http::NameToUri(GetParam().name, type), GetParam().by_type[type]) << "type " << type;
  }
  // Values outside the table convert like the default.
  EXPECT_EQ(http::NameToUri(GetParam().name, 4), GetParam().by_type[0]);
  EXPECT_EQ(http::NameToUri(GetParam().name, -1), GetParam().by_type[0]);
}

// Type 0 lowers every capital and puts a hyphen before it unless it comes first: "GetUserInfo"
// gives "get-user-info" and "ABC" gives "a-b-c". A digit starts no word, so "V2Api" gives
// "v2-api". Type 1 keeps the name, type 2 lowers all of it, and type 3 lowers the first letter
// only, which is why "ABC" gives "aBC". No name generator is passed, so the cases are numbered by
// position and one inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Names, NameToUriTest,
    ::testing::Values(UriCase{"Login", {"login", "Login", "login", "login"}},
                      UriCase{"Websocket", {"websocket", "Websocket", "websocket", "websocket"}},
                      UriCase{"GetUserInfo", {"get-user-info", "GetUserInfo", "getuserinfo", "getUserInfo"}},
                      UriCase{"ABC", {"a-b-c", "ABC", "abc", "aBC"}},
                      UriCase{"getX", {"get-x", "getX", "getx", "getX"}},
                      UriCase{"V2Api", {"v2-api", "V2Api", "v2api", "v2Api"}},
                      UriCase{"lower", {"lower", "lower", "lower", "lower"}}, UriCase{"", {"", "", "", ""}}));

struct JoinCase {
  std::string prefix;
  std::string path;
  std::string full;
};

class JoinRoutePathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRoutePathTest, JoinsPrefixAndPath) {
  EXPECT_EQ(http::JoinRoutePath(GetParam().prefix, GetParam().path), GetParam().full);
}

// Runs of slashes shrink to one, a missing slash between the parts is added and trailing ones are
// dropped: "/test" with "/a//b//" gives "/test/a/b". The root is the exception, since an empty
// prefix with "/" or "" must still give "/" and not an empty path. Letter case is kept, as
// "/websocket/Websocket" shows.
INSTANTIATE_TEST_SUITE_P(Paths, JoinRoutePathTest,
                         ::testing::Values(JoinCase{"/test", "/login", "/test/login"},
                                           JoinCase{"/test", "login", "/test/login"},
                                           JoinCase{"/test", "///login", "/test/login"},
                                           JoinCase{"/websocket", "/Websocket", "/websocket/Websocket"},
                                           JoinCase{"/test", "/get-user-info", "/test/get-user-info"},
                                           JoinCase{"/test", "/", "/test"}, JoinCase{"/test", "", "/test"},
                                           JoinCase{"/test", "/a//b//", "/test/a/b"}, JoinCase{"/a/", "/b", "/a/b"},
                                           JoinCase{"", "/x/", "/x"}, JoinCase{"", "/", "/"}, JoinCase{"", "", "/"}));

// ---- routeOverWrite ----

http::HandlerFunc Answer(std::string text) {
  // The text is captured by value because the parameter is gone once Answer returns. The coroutine
  // reads it through the closure and not from its own frame, so the closure has to outlive each
  // run of the handler.
  return [text](http::Request& r) -> asio::awaitable<void> {
    r.Write(text);
    co_return;
  };
}

class RouteOverWriteTest : public ::testing::Test {
 protected:
  // A server on 127.0.0.1 that prints no table and keeps its sessions in a temporary directory.
  static std::unique_ptr<http::Server> MakeServer(const TempDir& sessions, bool overwrite) {
    auto s = std::make_unique<http::Server>("default");
    // Port 0 lets the system pick a free port, so tests cannot collide on a fixed one. The real
    // number is read from ports() after Start has succeeded.
    s->settings().address = "127.0.0.1:0";
    s->settings().dump_router_map = false;
    s->settings().session_path = sessions.path().string();
    s->settings().route_over_write = overwrite;
    return s;
  }

  // Started servers stay allocated: their threads may still be finishing connections.
  static void KeepAlive(std::unique_ptr<http::Server> s) { started().push_back(s.release()); }
  // The list holds raw pointers, so its own destruction at process exit deletes no server.
  static std::vector<http::Server*>& started() {
    static std::vector<http::Server*> servers;
    return servers;
  }

  TempDir sessions_;
};

// The clash shows up as the error Start returns, not at the BindFunc call. Its key is the method,
// a colon and the joined path, so "/x" and "/dup" with GET read "GET:/x/dup", and the later
// binding is named before the earlier one.
TEST_F(RouteOverWriteTest, SecondPlainHandlerForTheSameRouteIsRefused) {
  auto server = MakeServer(sessions_, false);
  // Both places are declared outside the lambda because it fills them by reference and the
  // expected message is built from them after Start. Handing the same object to BindFunc makes the
  // text match without a line number written into the test.
  std::source_location first, second;
  server->Group("/x", [&](http::RouteGroup& g) {
    first = std::source_location::current();
    g.BindFunc("GET", "/dup", "first", Answer("first"), first);
    second = std::source_location::current();
    g.BindFunc("GET", "/dup", "second", Answer("second"), second);
  });
  errors::ErrorPtr err = server->Start();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), fmt::format("duplicated route registry \"GET:/x/dup\" at {} , already registered at {}",
                                     http::SourceText(second), http::SourceText(first)));
}

// The two bindings use separate controller objects, yet both lead to GET on /test/login. It is the
// method and path that clash, not the object.
TEST_F(RouteOverWriteTest, SecondControllerBindingOfTheSameRouteIsRefused) {
  auto server = MakeServer(sessions_, false);
  std::source_location first, second;
  server->Group("/test", [&](http::RouteGroup& g) {
    first = std::source_location::current();
    g.Bind(std::make_shared<controller::LoginController>(server->workers()), first);
    second = std::source_location::current();
    g.Bind(std::make_shared<controller::LoginController>(server->workers()), second);
  });
  errors::ErrorPtr err = server->Start();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), fmt::format("duplicated route registry \"GET:/test/login\" at {} , already registered at {}",
                                     http::SourceText(second), http::SourceText(first)));
}

TEST_F(RouteOverWriteTest, DifferentMethodsOfOnePathAreNoDuplicates) {
  auto server = MakeServer(sessions_, false);
  server->Group("/x", [&](http::RouteGroup& g) {
    g.BindFunc("GET", "/same", "get", Answer("get"));
    g.BindFunc("POST", "/same", "post", Answer("post"));
  });
  ASSERT_EQ(server->Start(), nullptr);
  int port = server->ports().front();
  EXPECT_EQ(HttpRequest(port, "GET", "/x/same").body, "get");
  EXPECT_EQ(HttpRequest(port, "POST", "/x/same").body, "post");
  // The path is bound, but not for PUT: the answer is a plain 404, the same status as for an
  // unknown path.
  EXPECT_EQ(HttpRequest(port, "PUT", "/x/same").status, 404);
  server->Shutdown("interrupt");
  server->Wait();
  KeepAlive(std::move(server));
}

TEST_F(RouteOverWriteTest, WithOverWriteTheLaterBindingServesTheRoute) {
  auto server = MakeServer(sessions_, true);
  // These are the duplicate bindings that are refused with the setting off. The third route checks
  // that replacing one handler leaves its neighbour working.
  server->Group("/x", [&](http::RouteGroup& g) {
    g.BindFunc("GET", "/dup", "first", Answer("first"));
    g.BindFunc("GET", "/dup", "second", Answer("second"));
    g.BindFunc("GET", "/other", "other", Answer("other"));
  });
  ASSERT_EQ(server->Start(), nullptr);
  int port = server->ports().front();
  HttpResponse r = HttpRequest(port, "GET", "/x/dup");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "second");
  EXPECT_EQ(HttpRequest(port, "GET", "/x/other").body, "other");
  // One route is left for the key: the first handler is gone, not shadowed.
  int dup_routes = 0;
  // Were the first handler merely shadowed, two items would carry this pattern and the count would
  // be 2, although the answer would still read "second".
  for (const auto& item : server->router().items()) {
    if (item->type == http::ItemType::Handler && item->pattern == "/x/dup") ++dup_routes;
  }
  EXPECT_EQ(dup_routes, 1);
  server->Shutdown("interrupt");
  server->Wait();
  KeepAlive(std::move(server));
}

}  // namespace
}  // namespace vesk::testing
