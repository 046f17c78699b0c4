#include "internal/cmd/cmd.h"

#include <memory>

#include "auth/credential_store.h"
#include "http/server/configure.h"
#include "http/response/envelope.h"
#include "http/diagnostics/pprof.h"
#include "internal/service/websocket_service.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "http/server/worker_pool.h"
#include "http/standard/standard_server.h"
#include "internal/controller/auth_controller.h"
#include "internal/controller/websocket_controller.h"

namespace vesk::cmd {
namespace {

// Builds the default server with its two route groups and serves until it is shut down.
errors::ErrorPtr start_server(Context& ctx, const args::ParsedLine&) {
  http::Server& s = http::DefaultServer();
  http::FileSettings file;
  if (auto err = http::ConfigureFromFile(s, &file)) return err;
  std::string database = file.auth.database.value_or(std::string(auth::kDefaultDatabasePath));
  s.workers().set_max_waiting(
      static_cast<std::size_t>(file.auth.max_pending_logins.value_or(service::kDefaultMaxPendingLogins)));
  auto [store, err] = auth::CredentialStore::Open(database);
  if (err) return err;
  // The store lives as long as the process: requests may still be verifying when main returns.
  std::shared_ptr<const auth::CredentialStore> shared(store.release());
  service::SetCredentialVerifier(
      [shared](std::string_view email, std::string_view password) { return shared->Verify(email, password); });
  s.Group("/test", [&s](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    group.Bind(std::make_shared<controller::LoginController>(s.workers()));
  });
  s.Group("/websocket", [](http::RouteGroup& group) {
    group.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
    group.Bind(std::make_shared<controller::WebsocketController>());
  });
  http::SetChatClientCounter([] { return service::ChatHub::Process().client_count.load(); });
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
