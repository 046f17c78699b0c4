// The server settings record: every setting of the server node with its default (a server node of
// the configuration file fills it through http/server/settings_apply.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesk::http {

inline constexpr std::int64_t kSecond = 1000000000LL;

struct StaticPath {
  std::string prefix;
  std::string path;
};

struct ServerSettings {
  std::string name = "default";
  std::string address = ":0";
  std::string https_addr;
  std::string https_cert_path;
  std::string https_key_path;
  std::vector<std::string> endpoints;
  std::int64_t read_timeout_ns = 60 * kSecond;
  std::int64_t write_timeout_ns = 0;
  std::int64_t idle_timeout_ns = 60 * kSecond;
  std::int64_t max_header_bytes = 10240;
  bool keep_alive = true;
  std::string server_agent = "vesk";
  std::map<std::string, std::string> rewrites;
  std::vector<std::string> index_files = {"index.html", "index.htm"};
  bool index_folder = false;
  std::string server_root;
  std::vector<std::string> search_paths;
  std::vector<StaticPath> static_paths;
  bool file_server_enabled = false;
  std::int64_t cookie_max_age_ns = 365LL * 24 * 3600 * kSecond;
  std::string cookie_path = "/";
  std::string cookie_domain;
  std::string cookie_same_site;
  bool cookie_secure = false;
  bool cookie_http_only = false;
  std::string session_id_name = "vesksessionid";
  std::int64_t session_max_age_ns = 24LL * 3600 * kSecond;
  std::string session_path;  // empty: "vesk.sessions" in the system's temporary directory
  std::int64_t session_cookie_max_age_ns = 24LL * 3600 * kSecond;
  bool session_cookie_output = true;
  std::string log_path;
  std::string log_level = "all";
  bool log_stdout = true;
  bool error_stack = true;
  bool error_log_enabled = true;
  std::string error_log_pattern = "error-{Ymd}.log";
  bool access_log_enabled = false;
  std::string access_log_pattern = "access-{Ymd}.log";
  bool pprof_enabled = false;
  std::string pprof_pattern;
  std::string openapi_path;
  std::string swagger_path;
  std::string swagger_ui_template;
  std::string swagger_ui_script_url;  // swaggerUIScriptUrl; empty: ViewerScriptUrl picks (http/apidoc/viewer.h)
  std::string health_path;            // healthPath: GET answers whether the server serves; empty: no route
  std::string metrics_path;           // metricsPath: GET answers the figures in Prometheus text; empty: no route
  std::int64_t client_max_body_size = 8 * 1024 * 1024;
  std::int64_t form_parsing_memory = 1024 * 1024;
  int name_to_uri_type = 0;
  bool route_over_write = false;
  bool dump_router_map = true;
  bool graceful = false;
  int graceful_timeout = 2;
  int graceful_shutdown_timeout = 5;

  // The header block limit the HTTP layer enforces: the setting plus 4096; 0 or less: 1 MiB plus 4096.
  std::int64_t header_limit() const { return (max_header_bytes <= 0 ? 1048576 : max_header_bytes) + 4096; }
  bool https_enabled() const { return !https_cert_path.empty() && !https_key_path.empty(); }
};

}  // namespace vesk::http
