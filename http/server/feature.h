// A part of a server beyond its routes: static files, the API document, the diagnostic routes. A
// feature takes its turn at fixed steps of the start sequence and may add serve hooks to the router.
// The code that configures a server installs the features it wants (the default server gets every
// one, http/standard/standard_server.h), so the server itself knows none of them.
#pragma once

#include "errors/error.h"
#include "http/settings.h"

namespace vesk::http {

class Router;
class Server;

class ServerFeature {
 public:
  virtual ~ServerFeature() = default;

  // Once, when installed: the hooks that answer requests around the routes.
  virtual void AddServeHooks(Router& router) {}
  // Start step 1, before the bindings become routes: the feature's own routes.
  virtual void EnterRoutes(Server& server) {}
  // Once the session store is ready: checks and completes the feature's settings; the error ends the
  // start.
  virtual errors::ErrorPtr Prepare(ServerSettings& settings) { return nullptr; }
  // Whether the feature answers requests by itself: a server without any route starts only then.
  virtual bool ServesWithoutRoutes(const ServerSettings& settings) const { return false; }
  // The last start step, once every listener is open and before the route table: start-up lines and
  // whatever needs the ports obtained. The error ends the start.
  virtual errors::ErrorPtr Listening(Server& server) { return nullptr; }
};

}  // namespace vesk::http
