// Route items and bindings: how bound controllers and middleware become items of the route table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/chain.h"
#include "json/record.h"
#include "json/schema.h"
#include "json/value.h"

namespace vesk::http {

// A path pattern split into segments: literals, {name} / :name (one segment), *name (the rest).
class PathPattern {
 public:
  PathPattern() = default;
  explicit PathPattern(std::string_view pattern);

  // Matches the whole path, case-sensitively; fills `params` with the variable parts.
  bool Match(std::string_view path, json::Object* params) const;
  int slash_count() const;
  std::size_t literal_length() const;
  int variable_count() const { return braces_ + colons_ + stars_; }
  int brace_count() const { return braces_; }
  int colon_count() const { return colons_; }

 private:
  struct Segment {
    enum Kind { Literal, Named, Rest } kind;
    std::string text;
  };
  std::string pattern_;
  std::vector<Segment> segments_;
  int braces_ = 0, colons_ = 0, stars_ = 0;
};

// Descriptions the API document reads; null for routes that do not come from a request record.
struct RecordDoc {
  std::string_view name;
  std::string_view package;
  const json::RouteMeta* meta = nullptr;
  const json::RecordSchema* request_schema = nullptr;
  const json::RecordSchema* result_schema = nullptr;
};

// An item of the route table: what the chain runs (type, handler, route-level middleware) and where it
// serves.
struct RouteItem : ChainItem {
  std::string method = "ALL";  // upper case or ALL
  std::string pattern;
  std::string domain = "default";
  std::string server_name;
  std::string handler_name;
  std::string source;  // where it was bound
  RecordDoc doc;
  PathPattern compiled;
};

// True when `a` (a new item) ranks above `b` (an existing one).
bool Outranks(const RouteItem& a, const RouteItem& b);

// One handler of a controller, ready to become a route.
struct HandlerSpec {
  std::string method_name;  // e.g. "Login"
  // A plain function bound at an explicit path and method instead of a path from its name.
  std::optional<std::string> explicit_path;
  std::string explicit_method;
  std::string full_name;  // handler full name
  bool typed = false;
  std::string request_type_name;  // for the naming checks
  std::string result_type_name;
  const json::RouteMeta* meta = nullptr;
  RecordDoc doc;
  HandlerFunc func;
};

// A recorded binding: a copy of the group at binding time and the handlers to turn into routes.
struct Binding {
  std::string prefix;
  std::vector<Middleware> middleware;
  std::vector<HandlerSpec> handlers;
  std::string source;
};

// "GetUserInfo" -> a path word by nameToUriType: 0 "get-user-info", 1 unchanged, 2 "getuserinfo",
// 3 "getUserInfo".
std::string NameToUri(std::string_view name, int type);

// Group prefix + "/" + path without leading "/", runs of "/" reduced, trailing "/" removed, "" -> "/".
std::string JoinRoutePath(std::string_view prefix, std::string_view path);

// Strips generic parameters in square brackets at the end of a type name.
std::string_view BaseTypeName(std::string_view name);

}  // namespace vesk::http
