// A server in the test's own process with the program's routes (routes::RegisterRoutes), on 127.0.0.1
// and a free port, for tests that watch the chat hub, the login queue or the dispatcher from inside.
#pragma once

#include <functional>
#include <string>

#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "internal/routes.h"

namespace vesk::testing {

// Started, or null after a failed start (the test then fails on it). `configure` may change settings
// and add route groups of the test's own before the start. Never destroyed: chat connections are not
// the server's to wait for, and workers may still hold a login, so it is left allocated at the end.
inline http::Server* StartInProcessServer(const std::string& name,
                                          const std::function<void(http::Server&)>& configure = {}) {
  auto* server = new http::Server(name);
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  routes::RegisterRoutes(*server);
  if (configure) configure(*server);
  if (server->Start() != nullptr) return nullptr;
  return server;
}

}  // namespace vesk::testing
