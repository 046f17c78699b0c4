// Configures a server from the configuration file's server node and logger node.
#pragma once

#include <optional>
#include <string>

#include "errors/error.h"

namespace vesk::http {

class Server;

struct FileSettings {
  // The credential store's path when the file sets `auth.database`.
  std::optional<std::string> auth_database;
};

// Reads the configuration file (when there is one) and applies it to `server`: server settings first,
// then the logger node. The error ends the command that creates the server.
errors::ErrorPtr ConfigureFromFile(Server& server, FileSettings* out = nullptr);

}  // namespace vesk::http
