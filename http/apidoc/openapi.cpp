/*
 * Turns routes into one OpenAPI 3.0 JSON value. BuildOpenApiDocument hands each route to a
 * builder, whose Add checks it, rewrites its path as a template and stores one operation per
 * method under that path. Operations point at records by schema name, and Add files the request
 * and result records under the same names before it returns. The checks in Add all come before its
 * first write to doc_, so a refused route leaves nothing behind.
 */
#include "http/apidoc/openapi.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "http/apidoc/openapi_schema.h"
#include "json/writer.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

// A route path in the document's form, "{name}" for every placeholder, with the placeholder names.
struct PathTemplate {
  std::string key;
  std::vector<std::string> params;

  bool has(std::string_view name) const { return std::find(params.begin(), params.end(), name) != params.end(); }
};

// Both "{name}" and ":name" (a whole segment after its ':') name a path placeholder.
PathTemplate ParsePathTemplate(std::string_view path) {
  PathTemplate t;
  std::size_t i = 0;
  while (i < path.size()) {
    char c = path[i];
    if (c == '{') {
      // A name needs at least one character, so "{}" and a "{" that is never closed fall through
      // and are copied as plain text.
      std::size_t close = path.find('}', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        std::string name(path.substr(i + 1, close - i - 1));
        t.key += '{' + name + '}';
        t.params.push_back(std::move(name));
        i = close + 1;
        continue;
      }
    } else if (c == ':' && (i == 0 || path[i - 1] == '/')) {
      // A ':' inside a segment, as in "/a:b", stays literal. "/user/:id" gives the key
      // "/user/{id}" and the name "id"; the minimum with the path size covers a last segment that
      // has no '/' after it.
      std::size_t end = std::min(path.find('/', i), path.size());
      if (end > i + 1) {
        std::string name(path.substr(i + 1, end - i - 1));
        t.key += '{' + name + '}';
        t.params.push_back(std::move(name));
        i = end;
        continue;
      }
    }
    t.key += c;
    ++i;
  }
  return t;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The member of a path item that holds the operation. OpenAPI 3.0 has no member for CONNECT, so that
// operation goes under an extension member, which keeps the document valid.
std::string OperationKey(std::string_view method) {
  if (method == "CONNECT") return "x-connect";
  return text::LowerAscii(method);
}

// Splits at commas and drops blank pieces: "user, admin,," gives "user" and "admin".
json::Value Tags(std::string_view tags) {
  json::Array out;
  while (!tags.empty()) {
    std::size_t comma = tags.find(',');
    std::string_view tag = text::TrimChars(tags.substr(0, comma), " ");
    if (!tag.empty()) out.emplace_back(tag);
    if (comma == std::string_view::npos) break;
    tags.remove_prefix(comma + 1);
  }
  return out;
}

// The content map shared by request bodies and responses. It holds only a reference, so the record
// has to be filed under the same name with AddRecordSchema.
json::Value JsonContent(const std::string& ref) {
  return json::Object{{"application/json", json::Object{{"schema", json::Object{{"$ref", ref}}}}}};
}

// Working out the type's schema can also file records in `schemas`, when the member is or contains
// a record.
json::Value Parameter(const json::FieldSchema& field, bool in_path, json::Object& schemas) {
  json::Object p{{"name", std::string(field.json_name)},
                 {"in", in_path ? "path" : "query"},
                 {"schema", TypeSchemaValue(*field.type, schemas)}};
  if (!field.tags.dc.empty()) p["description"] = std::string(field.tags.dc);
  // A path parameter is always required in OpenAPI.
  if (in_path || HasValidationRule(ValidationRules(field), "required")) p["required"] = true;
  return p;
}

// Needs a non-null route.request, which Add has checked. The method is passed separately because
// route.method may be "ALL" or in another case.
json::Value Operation(const OpenApiRoute& route, std::string_view method, const PathTemplate& path,
                      json::Object& schemas) {
  json::Object op;
  json::Value tags = Tags(route.meta.tags);
  if (!tags.as_array().empty()) op["tags"] = std::move(tags);
  if (!route.meta.summary.empty()) op["summary"] = std::string(route.meta.summary);

  // A GET carries every parameter in the URL; other methods carry those not in the path in a body.
  const bool is_get = method == "GET";
  json::Array parameters;
  std::vector<std::string> described;
  bool has_body_fields = false;
  // For "/user/:id" with members `id` and `name`, GET lists `id` in the path and `name` in the
  // query, while POST lists `id` in the path and leaves `name` to the body.
  for (const json::FieldSchema& field : route.request->fields) {
    if (!field.exported()) continue;
    const bool in_path = path.has(field.json_name);
    if (in_path || is_get) {
      parameters.push_back(Parameter(field, in_path, schemas));
      if (in_path) described.emplace_back(field.json_name);
    } else {
      has_body_fields = true;
    }
  }
  // Every placeholder must be declared for the document to be valid, even without a member for it.
  for (const std::string& name : path.params) {
    if (std::find(described.begin(), described.end(), name) != described.end()) continue;
    parameters.push_back(
        json::Object{{"name", name}, {"in", "path"}, {"required", true}, {"schema", json::Object{{"type", "string"}}}});
    // Noting the name here keeps a placeholder that occurs twice in the path from being declared
    // twice.
    described.push_back(name);
  }
  if (!parameters.empty()) op["parameters"] = std::move(parameters);
  if (has_body_fields) {
    // The body refers to the whole request record, so members that are also path parameters appear
    // in its schema too.
    op["requestBody"] = json::Object{{"content", JsonContent(OpenApiSchemaRef(*route.request))}};
  }

  // OpenAPI requires a description in every response object, even an empty one.
  json::Object ok{{"description", ""}};
  if (route.result != nullptr) ok["content"] = JsonContent(OpenApiSchemaRef(*route.result));
  op["responses"] = json::Object{{"200", std::move(ok)}};
  return op;
}

}  // namespace

OpenApiBuilder::OpenApiBuilder()
    : doc_(json::Object{
          {"openapi", "3.0.0"},
          // OpenAPI requires both members; empty texts keep the document valid without naming anything.
          {"info", json::Object{{"title", ""}, {"version", ""}}},
          {"paths", json::Object{}},
          {"components", json::Object{{"schemas", json::Object{}}}},
      }) {}

errors::ErrorPtr OpenApiBuilder::Add(const OpenApiRoute& route) {
  // Trimmed and upper-cased so that " get" matches the table of methods, which is in capitals.
  const std::string method = Upper(text::TrimChars(route.method, " "));
  if (route.request == nullptr) {
    return errors::New(fmt::format("cannot describe route \"{} {}\": it has no request record", method, route.path));
  }
  // The metadata's path and method only have to be present. The document itself uses the path and
  // method of the route.
  if (route.meta.path.empty() || route.meta.method.empty()) {
    return errors::New(
        fmt::format("cannot describe route \"{} {}\": request record \"{}\" has no {} in its route metadata", method,
                    route.path, OpenApiSchemaName(*route.request), route.meta.path.empty() ? "path" : "method"));
  }
  if (route.path.empty() || route.path.front() != '/') {
    return errors::New(
        fmt::format("cannot describe route \"{} {}\": its path does not begin with '/'", method, route.path));
  }
  // The views point into the static table or into `method`, both of which last until Add returns.
  // "ALL" expands to the whole table, one operation for each method.
  std::vector<std::string_view> methods;
  if (method == "ALL") {
    methods.assign(std::begin(kOpenApiAllMethods), std::end(kOpenApiAllMethods));
  } else if (std::find(std::begin(kOpenApiAllMethods), std::end(kOpenApiAllMethods), method) !=
             std::end(kOpenApiAllMethods)) {
    methods.push_back(method);
  } else {
    return errors::New(
        fmt::format("cannot describe route \"{} {}\": unknown method \"{}\"", method, route.path, route.method));
  }

  json::Object& root = doc_.as_object();
  json::Object& schemas = root["components"].as_object()["schemas"].as_object();
  const PathTemplate path = ParsePathTemplate(route.path);
  // Keyed by the template, so "/u/:id" and "/u/{id}" share one path item, and their operations for
  // different methods sit side by side. A later route with the same key and method replaces the
  // earlier operation.
  json::Value& item = root["paths"].as_object()[path.key];
  if (!item.is_object()) item = json::Object{};
  for (std::string_view m : methods) {
    item.as_object()[OperationKey(m)] = Operation(route, m, path, schemas);
  }
  // Filing a record that is already there changes nothing, so routes can share records freely.
  AddRecordSchema(*route.request, schemas);
  if (route.result != nullptr) AddRecordSchema(*route.result, schemas);
  return nullptr;
}

std::string OpenApiBuilder::json() const { return json::to_json(doc_); }

errors::ErrorPtr BuildOpenApiDocument(const std::vector<OpenApiRoute>& routes, json::Value& doc) {
  OpenApiBuilder builder;
  for (const OpenApiRoute& route : routes) {
    if (auto err = builder.Add(route)) return err;
  }
  // Assigned only after every route was accepted. An empty list still gives the constructor's
  // skeleton with no paths.
  doc = builder.document();
  return nullptr;
}

}  // namespace vesk::http
