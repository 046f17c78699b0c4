// The server as the program uses it: every feature of the web layer installed.
#pragma once

#include "http/server/server.h"

namespace vesk::http {

// Installs the static files, the API document with its viewer, and the diagnostic routes on `server`,
// in that order, which is the order their hooks and start steps run in.
void InstallStandardFeatures(Server& server);

// The process's one default server, made on the first call with its defaults and the standard features;
// its configuration is the caller's (ConfigureFromFile, http/server/configure.h).
Server& DefaultServer();

}  // namespace vesk::http
