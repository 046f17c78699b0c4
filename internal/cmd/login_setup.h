// The login endpoint's part of the server start: the configuration file's `auth` node, the credential
// store it names, and the bound on logins that wait for a password check.
#pragma once

#include "config/auth_settings.h"
#include "config/store.h"
#include "errors/error.h"
#include "http/server/server.h"

namespace vesk::cmd {

// Reads the `auth` node of the store's file into `out`; without a file every setting keeps its default.
// The store's own failures (a missing configured directory, a file that does not parse) are errors too,
// the same that configuring the server from the file would give.
errors::ErrorPtr ReadFileAuthSettings(config::Store& store, config::AuthSettings& out);

// Bounds the logins waiting for `server`'s workers, opens the credential store and installs it as the
// verifier of every login. The error is the store's: a file that cannot be opened or holds no users
// database.
errors::ErrorPtr SetUpLogins(http::Server& server, const config::AuthSettings& settings);

}  // namespace vesk::cmd
