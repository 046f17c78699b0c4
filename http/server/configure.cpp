#include "http/server/configure.h"

#include <filesystem>

#include <fmt/format.h>

#include "config/nodes.h"
#include "config/store.h"
#include "http/server/server.h"
#include "http/server/settings_apply.h"
#include "log/debug.h"
#include "log/logger.h"
#include "platform/path_text.h"

namespace vesk::http {

namespace fs = std::filesystem;

namespace {

// A found certificate or key is kept as its absolute path; a missing one ends the process.
std::string https_file(Server& server, const std::string& path, std::string_view what) {
  std::error_code ec;
  fs::path p = platform::PathFromText(path);
  if (path.empty() || !fs::exists(p, ec)) {
    server.logger().Fatal(nullptr, fmt::format("enable HTTPS failed: {} file \"{}\" does not exist", what, path));
  }
  return platform::PathText(fs::absolute(p, ec));
}

}  // namespace

errors::ErrorPtr ConfigureFromFile(Server& server) {
  config::Store& store = config::Default();
  if (store.SetupError()) return store.SetupError();
  if (!store.Available()) return nullptr;
  auto [tree, err] = store.Tree();
  if (err) return err;
  ServerSettings& s = server.settings();
  const json::Object* node = nullptr;
  if (tree && tree->is_object() && !tree->as_object().empty()) node = config::ServerNode(*tree);
  if (!node || node->empty()) {
    // A file without server settings is allowed: the server keeps its defaults.
    const std::string& name = s.name.empty() ? server.instance_name() : s.name;
    log::Internal(nullptr,
                  fmt::format("missing configuration from configuration component for HTTP server \"{}\"", name));
    return nullptr;
  }
  if (auto e = ApplySettingsFromMap(s, *node)) return e;

  // Normalisation that needs the server.
  if (s.name.empty() || s.name == "default") s.name = server.instance_name();
  // A certificate enables HTTPS, so a key must be found as well (an empty key path names no file).
  if (!s.https_cert_path.empty()) {
    s.https_cert_path = https_file(server, s.https_cert_path, "certificate");
    s.https_key_path = https_file(server, s.https_key_path, "key");
  }
  if (!s.log_path.empty() && s.log_path != server.logger().settings().path) {
    if (auto e = server.logger().SetPath(s.log_path)) return e;
  }
  if (int level = log::LevelSetFromName(s.log_level); level >= 0) server.logger().SetLevel(level);

  if (const json::Object* logger = config::ServerLoggerNode(*tree); logger && !logger->empty()) {
    if (auto e = server.logger().ApplySettingsFromMap(*logger)) return e;
  }
  return nullptr;
}

}  // namespace vesk::http
