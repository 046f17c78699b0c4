#include "internal/cmd/cmd.h"

#include <cstdint>

#include "config/auth_settings.h"
#include "config/store.h"
#include "http/diagnostics/gauges.h"
#include "http/server/configure.h"
#include "http/server/server.h"
#include "internal/cmd/login_setup.h"
#include "internal/routes.h"
#include "internal/service/chat_hub.h"

namespace vesk::cmd {
namespace {

// The chat's figure among the diagnostic routes: GET <prefix>/chat answers {"clients":N}.
errors::ErrorPtr register_chat_gauge() {
  return http::RegisterGauge(http::Gauge{
      .name = "chat",
      .summary = "connected chat clients",
      .member = "clients",
      .read = [] { return static_cast<std::int64_t>(service::ChatHub::Process().ClientCount()); },
  });
}

// Builds the default server with its two route groups and serves until it is shut down.
errors::ErrorPtr start_server(Context& ctx, const args::ParsedLine&) {
  http::Server& s = http::DefaultServer();
  // The auth settings are read before the server's own, so that a bad one is the error reported first.
  config::AuthSettings auth;
  if (auto err = ReadFileAuthSettings(config::Default(), auth)) return err;
  if (auto err = http::ConfigureFromFile(s)) return err;
  if (auto err = SetUpLogins(s, auth)) return err;
  routes::RegisterRoutes(s);
  if (auto err = register_chat_gauge()) return err;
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
