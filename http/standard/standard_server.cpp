/*
 * Builds the process-wide server on first use and puts the standard features on it. The local
 * static's initializer runs under the language's thread-safe guard, so simultaneous first calls
 * still share one server.
 */
#include "http/standard/standard_server.h"

#include "http/apidoc/api_doc.h"
#include "http/diagnostics/diagnostics_feature.h"
#include "http/diagnostics/service_routes.h"
#include "http/static/static_feature.h"

namespace vesk::http {

void InstallStandardFeatures(Server& server) {
  server.Install(NewStaticFilesFeature());
  server.Install(NewApiDocFeature());
  server.Install(NewDiagnosticsFeature());
  server.Install(NewServiceRoutesFeature());
}

Server& DefaultServer() {
  // Never destroyed: connections and the broadcaster may outlive main's return.
  static Server* server = [] {
    auto* s = new Server("default");
    InstallStandardFeatures(*s);
    return s;
  }();
  return *server;
}

}  // namespace vesk::http
