// Configures a server from the configuration file's server node and logger node.
#pragma once

#include "errors/error.h"

namespace vesk::http {

class Server;

// Reads the configuration file (when there is one) and applies it to `server`: server settings first,
// then the logger node. Other top-level nodes are left to their readers. The error ends the command that
// creates the server.
errors::ErrorPtr ConfigureFromFile(Server& server);

}  // namespace vesk::http
