#include "internal/routes.h"

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "internal/controller/auth_controller.h"
#include "internal/controller/websocket_controller.h"

namespace vesk::routes {
namespace {

// A route group of one controller behind the response envelope. The binding's place, which a
// duplicated route's error names, is the caller's line.
template <class Controller>
void enveloped_group(http::Server& server, std::string_view prefix, std::shared_ptr<Controller> controller,
                     std::source_location loc = std::source_location::current()) {
  server.Group(prefix, [&loc, &controller](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse,
                     http::AfterTakeOver::Quiet);
    group.Bind(std::move(controller), loc);
  });
}

}  // namespace

void RegisterRoutes(http::Server& server) {
  enveloped_group(server, "/test", std::make_shared<controller::LoginController>(server.workers()));
  enveloped_group(server, "/websocket", std::make_shared<controller::WebsocketController>());
}

}  // namespace vesk::routes
