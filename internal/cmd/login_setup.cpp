#include "internal/cmd/login_setup.h"

#include <cstddef>
#include <memory>
#include <string>

#include "auth/credential_store.h"
#include "internal/service/auth_service.h"

namespace vesk::cmd {

errors::ErrorPtr ReadFileAuthSettings(config::Store& store, config::AuthSettings& out) {
  // Without a file the tree is an empty map; a store that cannot search gives its setup error here.
  auto [tree, err] = store.Tree();
  if (err) return err;
  return config::ReadAuthSettings(*tree, out);
}

errors::ErrorPtr SetUpLogins(http::Server& server, const config::AuthSettings& settings) {
  server.workers().set_max_waiting(
      static_cast<std::size_t>(settings.max_pending_logins.value_or(service::kDefaultMaxPendingLogins)));
  auto [store, err] = auth::CredentialStore::Open(settings.database.value_or(std::string(auth::kDefaultDatabasePath)));
  if (err) return err;
  // Shared with the login service for as long as the process runs: requests may still be verifying
  // when the command returns.
  service::SetCredentialVerifier(std::shared_ptr<const auth::CredentialStore>(std::move(store)));
  return nullptr;
}

}  // namespace vesk::cmd
