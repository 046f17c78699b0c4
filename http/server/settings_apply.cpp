/*
 * Fills the settings record from a table: each row pairs a key name with a plain function that
 * converts a value into one field, so a single loop serves fields of different types.
 * ApplySettingsFromMap works on its own copy of the node, in which it first turns size forms into
 * numbers. Key matching then yields one entry pointer per table row, and the rows' setters run on
 * those entries. The first value that fails ends the work with an error naming key and setting;
 * fields set before it keep their new values.
 */
#include "http/server/settings_apply.h"

// Copies a server node of the configuration file into the settings record: the size keys are converted
// first, then every setting takes the key of its exact name, else a loosely matching key that no other
// setting has taken; each value is converted to the setting's type.

#include <array>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "config/convert.h"
#include "json/forms.h"

namespace vesk::http {
namespace {

using Setter = errors::ErrorPtr (*)(ServerSettings&, const json::Value&);

// The field is a template argument, not a captured value, so each instance is a stateless function
// whose address fits Setter. The templates below follow the same pattern for other value types.
template <auto M>
errors::ErrorPtr text(ServerSettings& s, const json::Value& v) {
  return config::ToText(v, s.*M);
}

template <auto M>
errors::ErrorPtr whole(ServerSettings& s, const json::Value& v) {
  return config::ToWholeNumber(v, s.*M);
}

// The number is read as 64 bits and checked before it is narrowed to int. For gracefulTimeout,
// with the range 0 to 255, a value of 300 gives "300 is outside 0 to 255" and leaves the field as
// it was; both limits are themselves allowed.
template <auto M, int Lo, int Hi>
errors::ErrorPtr bounded(ServerSettings& s, const json::Value& v) {
  std::int64_t n = 0;
  if (auto err = config::ToWholeNumber(v, n)) return err;
  if (n < Lo || n > Hi) {
    return errors::New(std::to_string(n) + " is outside " + std::to_string(Lo) + " to " + std::to_string(Hi));
  }
  s.*M = static_cast<int>(n);
  return nullptr;
}

template <auto M>
errors::ErrorPtr boolean(ServerSettings& s, const json::Value& v) {
  return config::ToBoolean(v, s.*M);
}

template <auto M>
errors::ErrorPtr duration(ServerSettings& s, const json::Value& v) {
  return config::ToDuration(v, s.*M);
}

template <auto M>
errors::ErrorPtr text_list(ServerSettings& s, const json::Value& v) {
  return config::ToTextList(v, s.*M);
}

template <auto M>
errors::ErrorPtr text_map(ServerSettings& s, const json::Value& v) {
  return config::ToTextMap(v, s.*M);
}

// Both keys are required and may be spelled loosely. On an error `out` may already hold the
// prefix, so the caller must drop it, as static_paths does.
errors::ErrorPtr static_path_item(const json::Value& item, StaticPath& out) {
  if (!item.is_object()) return errors::New("each item must be a map with \"prefix\" and \"path\"");
  const json::Object& m = item.as_object();
  const json::Value* prefix = json::FindLoose(m, "prefix");
  const json::Value* path = json::FindLoose(m, "path");
  if (!prefix || !path) return errors::New("each item must be a map with \"prefix\" and \"path\"");
  if (auto err = config::ToText(*prefix, out.prefix)) return err;
  return config::ToText(*path, out.path);
}

// A list of {prefix, path} maps, or one map of prefix to path.
errors::ErrorPtr static_paths(ServerSettings& s, const json::Value& v) {
  // The list is built aside and moved in at the end, so a bad item leaves the earlier static paths
  // untouched. A good value replaces the whole list rather than adding to it, and null empties it.
  // The map {"/a": "public"} gives one entry with prefix "/a" and path "public".
  std::vector<StaticPath> paths;
  if (v.is_array()) {
    for (const auto& item : v.as_array()) {
      StaticPath p;
      if (auto err = static_path_item(item, p)) return err;
      paths.push_back(std::move(p));
    }
  } else if (v.is_object()) {
    for (const auto& [prefix, path] : v.as_object()) {
      StaticPath p{prefix, {}};
      if (auto err = config::ToText(path, p.path)) return err;
      paths.push_back(std::move(p));
    }
  } else if (!v.is_null()) {
    return errors::New("expected a list of {prefix, path} maps");
  }
  s.static_paths = std::move(paths);
  return nullptr;
}

struct SettingEntry {
  std::string_view name;
  Setter set;
};

using S = ServerSettings;
// A row's position matters: it is the index shared with kSettingNames and the matched keys, and
// within each pass it decides which setting is applied, and so which bad value is reported, first.
// The size settings can use the whole-number setter because their values are already byte counts
// by then.
constexpr SettingEntry kSettings[] = {
    {"name", text<&S::name>},
    {"address", text<&S::address>},
    {"httpsAddr", text<&S::https_addr>},
    {"httpsCertPath", text<&S::https_cert_path>},
    {"httpsKeyPath", text<&S::https_key_path>},
    {"endpoints", text_list<&S::endpoints>},
    {"readTimeout", duration<&S::read_timeout_ns>},
    {"writeTimeout", duration<&S::write_timeout_ns>},
    {"idleTimeout", duration<&S::idle_timeout_ns>},
    {"maxHeaderBytes", whole<&S::max_header_bytes>},
    {"keepAlive", boolean<&S::keep_alive>},
    {"serverAgent", text<&S::server_agent>},
    {"rewrites", text_map<&S::rewrites>},
    {"indexFiles", text_list<&S::index_files>},
    {"indexFolder", boolean<&S::index_folder>},
    {"serverRoot", text<&S::server_root>},
    {"searchPaths", text_list<&S::search_paths>},
    {"staticPaths", static_paths},
    {"fileServerEnabled", boolean<&S::file_server_enabled>},
    {"cookieMaxAge", duration<&S::cookie_max_age_ns>},
    {"cookiePath", text<&S::cookie_path>},
    {"cookieDomain", text<&S::cookie_domain>},
    {"cookieSameSite", text<&S::cookie_same_site>},
    {"cookieSecure", boolean<&S::cookie_secure>},
    {"cookieHttpOnly", boolean<&S::cookie_http_only>},
    {"sessionIdName", text<&S::session_id_name>},
    {"sessionMaxAge", duration<&S::session_max_age_ns>},
    {"sessionPath", text<&S::session_path>},
    {"sessionCookieMaxAge", duration<&S::session_cookie_max_age_ns>},
    {"sessionCookieOutput", boolean<&S::session_cookie_output>},
    {"logPath", text<&S::log_path>},
    {"logLevel", text<&S::log_level>},
    {"logStdout", boolean<&S::log_stdout>},
    {"errorStack", boolean<&S::error_stack>},
    {"errorLogEnabled", boolean<&S::error_log_enabled>},
    {"errorLogPattern", text<&S::error_log_pattern>},
    {"accessLogEnabled", boolean<&S::access_log_enabled>},
    {"accessLogPattern", text<&S::access_log_pattern>},
    {"pprofEnabled", boolean<&S::pprof_enabled>},
    {"pprofPattern", text<&S::pprof_pattern>},
    {"openapiPath", text<&S::openapi_path>},
    {"swaggerPath", text<&S::swagger_path>},
    {"swaggerUITemplate", text<&S::swagger_ui_template>},
    {"swaggerUIScriptUrl", text<&S::swagger_ui_script_url>},
    {"healthPath", text<&S::health_path>},
    {"metricsPath", text<&S::metrics_path>},
    {"clientMaxBodySize", whole<&S::client_max_body_size>},
    {"formParsingMemory", whole<&S::form_parsing_memory>},
    {"nameToUriType", bounded<&S::name_to_uri_type, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()>},
    {"routeOverWrite", boolean<&S::route_over_write>},
    {"dumpRouterMap", boolean<&S::dump_router_map>},
    {"graceful", boolean<&S::graceful>},
    {"gracefulTimeout", bounded<&S::graceful_timeout, 0, 255>},
    {"gracefulShutdownTimeout", bounded<&S::graceful_shutdown_timeout, 0, 255>},
};

// Derived from the table at compile time, so that name i always belongs to row i; a separate list
// could drift from it.
constexpr auto kSettingNames = [] {
  std::array<std::string_view, std::size(kSettings)> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSettings[i].name;
  return names;
}();

// Settings whose values are size forms ("1k", "8MB"); converted to byte counts before anything else.
constexpr std::string_view kSizeSettings[] = {"maxHeaderBytes", "clientMaxBodySize", "formParsingMemory"};

// Names both the key as the file spells it and the setting it was matched to, since the two can
// differ under loose matching.
errors::ErrorPtr setting_failed(std::string_view setting, const std::string& key, const errors::ErrorPtr& why) {
  return errors::Wrap(why, "invalid value of key \"" + key + "\" for server setting \"" + std::string(setting) + "\"");
}

}  // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const std::string_view> ServerSettingNames() { return kSettingNames; }

std::span<const std::string_view> ServerSizeSettingNames() { return kSizeSettings; }

// A setting with no matching key keeps the value it had, so defaults survive. The node is copied
// because the size conversion below rewrites values in place.
errors::ErrorPtr ApplySettingsFromMap(ServerSettings& s, const json::Object& node) {
  json::Object m = node;

  // Every key that matches a size setting is converted, not just one, because which of them wins
  // is only decided by the matching further down. A bad size under any of these keys is therefore
  // an error.
  for (std::string_view size_setting : kSizeSettings) {
    for (auto& [key, value] : m) {
      if (key != size_setting && !json::LooseKeyEqual(key, size_setting)) continue;
      std::int64_t bytes = 0;
      if (auto err = config::ToSizeValue(value, bytes)) return setting_failed(size_setting, key, err);
      value = json::Value::number(bytes);
    }
  }

  // The pointers lead into m, which must not change from here on. Entry i belongs to kSettings[i]
  // and is null where the node has no key for it.
  const std::vector<const json::Entry*> keys = json::MatchKeys(m, kSettingNames, json::ExactKeys::BeforeLoose);
  // The settings found by their exact keys are set first, then those found loosely, each in table order.
  for (const bool exact : {true, false}) {
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
      const json::Entry* key = keys[i];
      // Each matched row passes this test in exactly one of the two rounds. If "logPath" is
      // spelled exactly and "name" was found loosely, logPath is set first although its row comes
      // later.
      if (!key || (key->first == kSettings[i].name) != exact) continue;
      if (auto err = kSettings[i].set(s, key->second)) return setting_failed(kSettings[i].name, key->first, err);
    }
  }

  // "8000" listens like ":8000".
  if (!s.address.empty() && s.address.find(':') == std::string::npos) s.address = ":" + s.address;
  return nullptr;
}

}  // namespace vesk::http
