// A chat server in the test's own process, on 127.0.0.1 and a free port: the HTTP server with the chat
// route group as the program builds it, for tests that watch the hub from inside.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "internal/controller/websocket_controller.h"

namespace vesk::testing {

// Started, or null after a failed start (the test then fails on it). Never destroyed: chat connections
// are not the server's to wait for, so it is left allocated at the end.
inline http::Server* StartInProcessChatServer(const std::string& name,
                                              const std::function<void(http::ServerSettings&)>& configure = {}) {
  auto* server = new http::Server(name);
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  if (configure) configure(server->settings());
  server->Group("/websocket", [](http::RouteGroup& g) {
    g.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    g.Bind(std::make_shared<controller::WebsocketController>());
  });
  if (server->Start() != nullptr) return nullptr;
  return server;
}

}  // namespace vesk::testing
