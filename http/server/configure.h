// Configures a server from the configuration file's server node and logger node.
#pragma once

#include "config/auth_settings.h"
#include "errors/error.h"

namespace vesk::http {

class Server;

// What the file sets beyond the server: the settings of the credential store and the login endpoint.
struct FileSettings {
  config::AuthSettings auth;
};

// Reads the configuration file (when there is one) and applies it to `server`: server settings first,
// then the logger node. The error (also one from the auth settings) ends the command that creates the
// server.
errors::ErrorPtr ConfigureFromFile(Server& server, FileSettings* out = nullptr);

}  // namespace vesk::http
