// The OpenAPI 3.0 document that describes the server's routes, made once at start-up from the request
// and result records of the typed handlers.
//
//   OpenApiBuilder b;
//   if (auto err = b.Add(OpenApiRouteOf<LoginReq, LoginRes>("/test/login", "GET"))) { ...fatal... }
//   std::string body = b.json();
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/record.h"
#include "json/schema.h"
#include "json/value.h"

namespace vesk::http {

// One route as the document sees it.
struct OpenApiRoute {
  std::string path;      // full path, group prefix included, e.g. "/test/login"
  std::string method;    // GET, POST, ... or ALL for every method (case does not matter)
  json::RouteMeta meta;  // the request record's route metadata
  const json::RecordSchema* request = nullptr;
  const json::RecordSchema* result = nullptr;
};

template <json::Record Req, json::Record Res>
OpenApiRoute OpenApiRouteOf(std::string path, std::string method) {
  const json::RecordSchema& req = json::SchemaOf<Req>();
  return OpenApiRoute{std::move(path), std::move(method), req.meta.value_or(json::RouteMeta{}), &req,
                      &json::SchemaOf<Res>()};
}

// The methods a route registered for ALL stands for, in the order they are added.
inline constexpr std::string_view kOpenApiAllMethods[] = {"GET",  "PUT",     "POST",    "DELETE", "PATCH",
                                                          "HEAD", "CONNECT", "OPTIONS", "TRACE"};

class OpenApiBuilder {
 public:
  OpenApiBuilder();

  // Describes one route. Fails, leaving the document unchanged, when the request record carries no
  // path or method, when the route has no request record, or when the method is unknown.
  errors::ErrorPtr Add(const OpenApiRoute& route);

  const json::Value& document() const { return doc_; }
  // The document as compact JSON.
  std::string json() const;

 private:
  json::Value doc_;
};

// Builds the whole document; on failure `doc` is left untouched and the first error is returned.
errors::ErrorPtr BuildOpenApiDocument(const std::vector<OpenApiRoute>& routes, json::Value& doc);

}  // namespace vesk::http
