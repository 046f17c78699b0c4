/*
 * Ties the API document and its viewer page to a server at three moments. EnterRoutes binds the
 * document's route, Listening logs the start-up lines and then fills document_ from the router's
 * items, and the bound handler answers with that stored text. ServeViewer is hooked in ahead of
 * the routes and works from the settings alone, so it never touches document_.
 */
#include "http/apidoc/api_doc.h"

#include <string>
#include <vector>

#include "http/apidoc/openapi.h"
#include "http/apidoc/openapi_startup.h"
#include "http/apidoc/viewer.h"
#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/routing/router.h"
#include "http/server/server.h"
#include "log/logger.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

bool equal_ci(std::string_view a, std::string_view b) { return HeaderNameEqual(a, b); }

class ApiDoc final : public ServerFeature {
 public:
  void AddServeHooks(Router& router) override { router.AddServeHook(Router::HookPoint::BeforeRoutes, ServeViewer); }

  void EnterRoutes(Server& server) override {
    const ServerSettings& s = server.settings();
    if (s.openapi_path.empty()) return;
    // The handler captures `this` and reads document_ at request time, because the text does not
    // exist yet when the route is bound. The feature must therefore outlive the route.
    server.Group("/", [this, &s](RouteGroup& g) {
      g.BindFunc("ALL", s.openapi_path, "vesk/http.OpenApiDocument", [this](Request& r) -> asio::awaitable<void> {
        WriteJson(r, std::string_view(document_));
        co_return;
      });
    });
  }

  // The document and viewer lines, then the document built from the routes.
  errors::ErrorPtr Listening(Server& server) override {
    const ServerSettings& s = server.settings();
    std::string base = "http://127.0.0.1";
    auto ports = server.ports();
    if (!ports.empty()) base += ":" + std::to_string(ports.front());
    for (const StartupLine& line : OpenApiStartupLines(s.openapi_path, s.swagger_path, base)) {
      // Matched by exact wording against OpenApiStartupLines, so the two texts must change
      // together. The other lines are written with a null context.
      const Context* ctx = line.text == "openapi specification is disabled" ? &InitialContext() : nullptr;
      server.logger().Write(line.level, ctx, line.text);
    }
    if (s.openapi_path.empty()) return nullptr;
    std::vector<OpenApiRoute> routes;
    for (const auto& item : server.router().items()) {
      // The builder refuses a route without a request record, and one refusal would fail the whole
      // document, so such items are left out here.
      if (item->type != ItemType::Handler || !item->doc.request_schema) continue;
      OpenApiRoute route;
      route.path = item->pattern;
      route.method = item->method;
      route.meta = item->doc.meta ? *item->doc.meta : json::RouteMeta{};
      route.request = item->doc.request_schema;
      route.result = item->doc.result_schema;
      routes.push_back(std::move(route));
    }
    json::Value doc;
    if (auto err = BuildOpenApiDocument(routes, doc)) return err;
    document_ = json::to_json(doc);
    return nullptr;
  }

 private:
  std::string document_;  // written once at start, before any request reads it
};

}  // namespace

std::unique_ptr<ServerFeature> NewApiDocFeature() { return std::make_unique<ApiDoc>(); }

bool ServeViewer(Request& r, std::string_view original_path) {
  const ServerSettings& s = r.settings();
  if (s.swagger_path.empty()) return false;
  // "/swagger/" and "/swagger" both become "/swagger", and "/" becomes empty, which puts the page
  // at "/".
  std::string dir = s.swagger_path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // The trailing slash matters: the page's relative script name resolves to
  // "/swagger/redoc.standalone.js" only from "/swagger/".
  if (equal_ci(original_path, dir + "/")) {
    if (s.openapi_path.empty()) return false;
    std::string page = ViewerPage(s.swagger_ui_template, s.openapi_path, ViewerScriptUrl(s.swagger_ui_script_url));
    r.response_headers().Set("Content-Type", "text/html; charset=utf-8");
    r.Write(page);
    return true;
  }
  if (equal_ci(original_path, dir + "/redoc.standalone.js")) {
    r.response_headers().Set("Content-Type", "application/javascript; charset=utf-8");
    r.Write(ViewerScript());
    return true;
  }
  return false;
}

}  // namespace vesk::http
