#include "internal/cmd/cmd.h"

#include <memory>

#include "http/envelope.h"
#include "http/server.h"
#include "internal/controller/auth_controller.h"

namespace vesk::cmd {
namespace {

// Builds the default server with its two route groups and serves until it is shut down.
errors::ErrorPtr start_server(Context& ctx, const cli::ParsedLine&) {
  http::Server& s = http::DefaultServer();
  s.Group("/test", [](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    group.Bind(std::make_shared<controller::LoginController>());
  });
  s.Run();
  return nullptr;
}

}  // namespace

const cli::Command& Main() {
  static const cli::Command main_command{
      .name = "main",
      .usage = "main",
      .brief = "start http server",
      .function = start_server,
  };
  return main_command;
}

}  // namespace vesk::cmd
