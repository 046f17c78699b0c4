/*
 * Adapts EnterPprofRoutes to the ServerFeature interface; the pprof_enabled check happens there,
 * so this feature can be installed unconditionally.
 */
#include "http/diagnostics/diagnostics_feature.h"

#include "http/diagnostics/pprof.h"

namespace vesk::http {

namespace {

class Diagnostics final : public ServerFeature {
 public:
  void EnterRoutes(Server& server) override { EnterPprofRoutes(server); }
};

}  // namespace

std::unique_ptr<ServerFeature> NewDiagnosticsFeature() { return std::make_unique<Diagnostics>(); }

}  // namespace vesk::http
