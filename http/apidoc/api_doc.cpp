#include "http/apidoc/api_doc.h"

#include <fmt/format.h>

#include "http/response/envelope.h"
#include "http/apidoc/openapi.h"
#include "http/apidoc/openapi_startup.h"
#include "http/server/server.h"
#include "http/apidoc/viewer.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

bool equal_ci(std::string_view a, std::string_view b) { return HeaderNameEqual(a, b); }

}  // namespace

void EnterApiDocRoutes(Server& server) {
  const ServerSettings& s = server.settings();
  if (s.openapi_path.empty()) return;
  server.Group("/", [&server](RouteGroup& g) {
    g.BindFunc("ALL", server.settings().openapi_path, "vesk/http.OpenApiDocument",
               [&server](Request& r) -> asio::awaitable<void> {
                 WriteJson(r, std::string_view(server.api_document()));
                 co_return;
               });
  });
}

errors::ErrorPtr BuildApiDoc(Server& server) {
  const ServerSettings& s = server.settings();
  std::string base = "http://127.0.0.1";
  auto ports = server.ports();
  if (!ports.empty()) base += ":" + std::to_string(ports.front());
  for (const StartupLine& line : OpenApiStartupLines(s.openapi_path, s.swagger_path, base)) {
    const Context* ctx = line.text == "openapi specification is disabled" ? &InitialContext() : nullptr;
    server.logger().Write(line.level, ctx, line.text);
  }
  if (s.openapi_path.empty()) return nullptr;
  std::vector<OpenApiRoute> routes;
  for (const auto& item : server.items()) {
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
  server.set_api_document(json::to_json(doc));
  return nullptr;
}

bool ServeViewer(Request& r, const std::string& original_path) {
  const ServerSettings& s = r.server().settings();
  if (s.swagger_path.empty()) return false;
  std::string dir = s.swagger_path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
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
