#include "internal/cmd/cmd.h"

#include "auth/credential_store.h"
#include "config/auth_settings.h"
#include "config/chat_settings.h"
#include "config/store.h"
#include "http/diagnostics/gauges.h"
#include "http/server/configure.h"
#include "http/server/worker_pool.h"
#include "http/standard/standard_server.h"
#include "internal/page/chat_page.h"
#include "internal/routes.h"
#include "internal/service/auth_service.h"
#include "internal/service/chat_hub.h"
#include "internal/service/chat_limits.h"

namespace vesk::cmd {
namespace {

// Builds the default server with the program's routes and serves until it is shut down. What the web
// layer does not know of, the login settings and the chat's gauge, is handed to it here.
errors::ErrorPtr start_server(Context& ctx, const args::ParsedLine&) {
  http::Server& s = http::DefaultServer();
  config::AuthSettings logins;  // the `auth` and `chat` nodes, read before the server's own: a bad one is
  config::ChatSettings chat;    // reported first
  if (auto err = config::ReadAuthSettings(config::Default(), logins);
      err || (err = config::ReadChatSettings(config::Default(), chat)) || (err = http::ConfigureFromFile(s)))
    return err;
  service::ChatHub::Process().Configure(service::ChatLimitsFrom(chat));
  std::string database = logins.database.value_or(std::string(auth::kDefaultDatabasePath));
  s.workers().set_max_waiting(logins.max_pending_logins.value_or(service::kDefaultMaxPendingLogins));
  auto [store, err] = auth::CredentialStore::Open(database);
  if (err) return err;
  // The store lives as long as the process: requests may still be verifying when main returns.
  service::SetCredentialVerifier(std::shared_ptr<const auth::CredentialStore>(std::move(store)));
  routes::RegisterRoutes(s);
  if (chat.page_path) page::BindChatPage(s, *chat.page_path);
  // The chat's figure among the diagnostic routes: GET <prefix>/chat answers {"clients":N}.
  errors::ErrorPtr gauge_err = http::RegisterGauge(http::Gauge{
      .name = "chat",
      .summary = "connected chat clients",
      .member = "clients",
      .read = [] { return static_cast<std::int64_t>(service::ChatHub::Process().ClientCount()); },
  });
  if (gauge_err) return gauge_err;
  // Start-up failures are listed with the lines of the calls above, so those keep their places: the
  // file, the store, the start (inside Run, which ends the process on a failed start).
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
