#include "internal/routes.h"

#include <memory>
#include <string>

#include "http/response/envelope.h"
#include "internal/controller/auth_controller.h"
#include "internal/controller/websocket_controller.h"

namespace vesk::routes {

void RegisterLoginRoutes(http::Server& server) {
  server.Group("/test", [](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    group.Bind(std::make_shared<controller::LoginController>());
  });
}

void RegisterChatRoutes(http::Server& server) {
  server.Group("/websocket", [](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    group.Bind(std::make_shared<controller::WebsocketController>());
  });
}

void RegisterRoutes(http::Server& server) {
  RegisterLoginRoutes(server);
  RegisterChatRoutes(server);
}

}  // namespace vesk::routes
