/*
 * Ties the static-file service into a server through a feature that checks the roots during
 * preparation and registers one hook before the routes and one for requests no route took.
 */
#include "http/static/static_feature.h"

#include "http/routing/router.h"
#include "http/static/files.h"

namespace vesk::http {

namespace {

// Keeps no state: the hooks capture nothing and work from the request alone, so they do not rely
// on this object's lifetime.
class StaticFiles final : public ServerFeature {
 public:
  void AddServeHooks(Router& router) override {
    router.AddServeHook(Router::HookPoint::BeforeRoutes,
                        [](Request& r, std::string_view) { return ServeStaticFile(r); });
    router.AddServeHook(Router::HookPoint::Unrouted,
                        [](Request& r, std::string_view) { return ServeStaticDirectory(r); });
  }
  // The roots must exist; from here on they are absolute real paths.
  errors::ErrorPtr Prepare(ServerSettings& settings) override { return PrepareStaticRoots(settings); }
  bool ServesWithoutRoutes(const ServerSettings& settings) const override { return StaticServiceOn(settings); }
};

}  // namespace

std::unique_ptr<ServerFeature> NewStaticFilesFeature() { return std::make_unique<StaticFiles>(); }

}  // namespace vesk::http
