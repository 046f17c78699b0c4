/*
 * Collects findings about a configuration in two passes over its parsed tree. The first runs the
 * server's own setting readers on throwaway objects and records the errors they return. The second
 * walks the tree key by key, looks each key up in the KnownKeys table for its node, and tests the
 * value by the key's kind or name. CheckConfiguration stands in front: it turns a failure to set
 * up, find or read the file into a single finding, and calls CheckTree only with a tree in hand.
 * Findings go into one list, so one problem does not hide the next.
 */
#include "tools/config/check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config/auth_settings.h"
#include "config/chat_bus_settings.h"
#include "config/chat_settings.h"
#include "config/known_keys.h"
#include "config/nodes.h"
#include "http/server/settings_apply.h"
#include "json/forms.h"
#include "log/settings.h"
#include "platform/path_text.h"

namespace vesk::tools {
namespace {

namespace fs = std::filesystem;
using config::KeyKind;
using config::KeyNode;
using config::KnownKey;

// Edit distance of the loose forms, for "did you mean".
std::size_t distance(const std::string& a, const std::string& b) {
  // Only one row of the edit table is kept: before it is overwritten, row[j] is the cell above,
  // and diagonal holds the cell above and to the left. "adress" and "address" are 1 apart.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

const KnownKey* find_key(KeyNode node, std::string_view key) {
  for (const KnownKey& k : config::KnownKeys()) {
    if (k.node != node) continue;
    // The server reads its logger's node by the exact key only.
    if (k.name == "logger" ? key == "logger" : (key == k.name || json::LooseKeyEqual(key, k.name))) return &k;
  }
  return nullptr;
}

std::string unknown(KeyNode node, std::string_view key) {
  std::string problem = "unknown key, ignored by the server";
  const std::string loose = json::LooseKey(key);
  const KnownKey* best = nullptr;
  std::size_t best_distance = 3;  // at most two edits away
  for (const KnownKey& k : config::KnownKeys()) {
    if (k.node != node) continue;
    std::size_t d = distance(loose, json::LooseKey(k.name));
    // The strict comparison keeps the earlier table entry when two keys are equally near.
    if (d < best_distance) best = &k, best_distance = d;
  }
  if (best) problem += " (did you mean \"" + std::string(best->name) + "\"?)";
  return problem;
}

bool bare_number(const json::Value& v) {
  if (v.is_number()) return true;
  // An empty string is refused here, as all_of would accept it.
  if (!v.is_string() || v.as_string().empty()) return false;
  return std::all_of(v.as_string().begin(), v.as_string().end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// An invalid duration also gives 0; a real zero ("0s", "0h0m") has digits, all of them zeros.
bool zero_duration(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    // A non-zero digit shows that the text was not meant as zero, so check_value reports it when
    // it still converts to 0.
    if (c >= '1' && c <= '9') return false;
    digit |= c == '0';
  }
  return digit;
}

bool folder_exists(const std::string& path) {
  std::error_code ec;
  // Made absolute first, so a bare file name such as "auth.db" gets the current directory as its
  // parent and not an empty path.
  fs::path parent = fs::absolute(platform::PathFromText(path), ec).parent_path();
  return !ec && fs::is_directory(parent, ec);
}

bool readable_file(const std::string& path) {
  std::error_code ec;
  // Opening alone does not settle it, as a directory may open as a stream on some platforms; the
  // open below then tests whether the file can really be read.
  if (!fs::is_regular_file(platform::PathFromText(path), ec)) return false;
  std::ifstream in(platform::PathFromText(path), std::ios::binary);
  return in.good();
}

// The value's problem for its kind and key, or empty.
std::string check_value(const KnownKey& k, const json::Value& v) {
  // Null and the empty string are accepted for every kind, before any conversion is tried.
  if (v.is_null() || (v.is_string() && v.as_string().empty())) return {};
  const std::string text = v.is_string() ? v.as_string() : v.to_text();
  switch (k.kind) {
    case KeyKind::Duration:
      // Zero is the same in every unit, so "0" passes; 30 or "30" is reported, as it would be 30
      // nanoseconds.
      if (bare_number(v) && text != "0") {
        return "a bare number counts nanoseconds: " + text + " is " + text + " ns; give a unit (for example " + text +
               "s)";
      }
      if (v.is_string() && json::ToDurationNs(v) == 0 && !zero_duration(text)) {
        return "\"" + text + "\" is no duration: it counts as 0";
      }
      return {};
    case KeyKind::Size:
      if (json::ToSize(v) < 0) {
        return "\"" + text + "\" is no size value (it counts as -1" +
               (k.name == "clientMaxBodySize" ? std::string(": bodies are not limited at all)") : std::string(")"));
      }
      return {};
    default: break;
  }
  // A text with "://" is taken as a URL and not a path, so no folder is looked for.
  if (k.name == "database" && k.node == KeyNode::Auth && text.find("://") == std::string::npos &&
      !folder_exists(text)) {
    return "the folder of \"" + text + "\" does not exist";
  }
  if ((k.name == "httpsCertPath" || k.name == "httpsKeyPath") && !readable_file(text)) {
    return "\"" + text + "\" cannot be read";
  }
  return {};
}

void check_node(const json::Object& node, KeyNode kind, const std::string& prefix, std::vector<Finding>& out) {
  for (const auto& [key, value] : node) {
    const KnownKey* k = find_key(kind, key);
    if (!k) {
      out.push_back({prefix + key, unknown(kind, key)});
      continue;
    }
    if (std::string problem = check_value(*k, value); !problem.empty()) out.push_back({prefix + key, problem});
  }
}

// The server's own readers, as the start of the server runs them; their refusals end its start.
void run_server_readers(const json::Value& root, std::vector<Finding>& out) {
  // The filled settings are discarded. Each reader runs whatever the ones before it returned, and
  // adds at most one finding.
  config::AuthSettings auth;
  if (auto err = config::ReadAuthSettings(root, auth)) out.push_back({"auth", err->text()});
  config::ChatSettings chat;
  if (auto err = config::ReadChatSettings(root, chat)) out.push_back({"chat", err->text()});
  config::ChatBusSettings chat_bus;
  if (auto err = config::ReadChatBusSettings(root, chat_bus)) out.push_back({"chat", err->text()});
  config::ServerNodes nodes = config::FindServerNodes(root);
  if (nodes.settings) {
    http::ServerSettings settings;
    if (auto err = http::ApplySettingsFromMap(settings, *nodes.settings)) out.push_back({"server", err->text()});
  }
  if (nodes.logger) {
    // The directory is checked apart: applying it would make it.
    json::Object logger = *nodes.logger;
    // Works on the copy, so the tree that CheckTree walks afterwards still has its path entry.
    std::erase_if(logger, [](const auto& entry) { return json::LooseKeyEqual(entry.first, "path"); });
    log::Settings settings = log::DefaultSettings();
    if (!logger.empty()) {
      if (auto err = log::ApplySettingsMap(settings, logger)) out.push_back({"server.logger", err->text()});
    }
  }
}

}  // namespace

std::vector<Finding> CheckTree(const json::Value& root) {
  std::vector<Finding> out;
  // A root that is no map has no keys to check and gives no findings.
  if (!root.is_object()) return out;
  run_server_readers(root, out);
  const json::Object& top = root.as_object();
  const json::Value* server = json::FindLoose(top, "server");
  if (!server) server = json::FindLoose(top, "httpserver");
  config::ServerNodes nodes = config::FindServerNodes(root);
  for (const auto& [key, value] : top) {
    // Compared by address, so only the entry that FindLoose chose is treated as the server node.
    // With both "server" and "httpserver" present, the latter goes on to be reported as an unknown
    // top-level key.
    if (&value == server) {
      if (!nodes.settings) continue;
      // Settings that are not the server object itself come from its "default" entry; the prefix
      // then reads "server.default." and the entries beside it are reported as ignored.
      const bool from_default = server->is_object() && nodes.settings != &server->as_object();
      const std::string prefix = key + (from_default ? ".default." : ".");
      check_node(*nodes.settings, KeyNode::Server, prefix, out);
      if (from_default) {
        for (const auto& [sibling, v] : server->as_object()) {
          if (sibling != "default")
            out.push_back({key + "." + sibling, "ignored: the settings come from " + key + ".default"});
        }
      }
      if (nodes.logger) check_node(*nodes.logger, KeyNode::ServerLogger, prefix + "logger.", out);
      continue;
    }
    if (json::LooseKeyEqual(key, "auth") && value.is_object()) {
      check_node(value.as_object(), KeyNode::Auth, key + ".", out);
    } else if (json::LooseKeyEqual(key, "chat") && value.is_object()) {
      check_node(value.as_object(), KeyNode::Chat, key + ".", out);
    } else if (!json::LooseKeyEqual(key, "viewer")) {
      out.push_back({key, "unknown top-level key, ignored by the server"});
    }
  }
  return out;
}

std::vector<Finding> CheckConfiguration(config::Store& store, bool named_file) {
  if (store.SetupError()) return {{"", store.SetupError()->text()}};
  std::optional<std::string> path = store.FilePath();
  if (!path) {
    // Running without a file is legitimate unless one was asked for, so the empty list here means
    // that the defaults apply.
    if (!named_file) return {};
    std::string dirs;
    for (const std::string& d : store.SearchDirs()) dirs += (dirs.empty() ? "" : ", ") + d;
    return {{"", "configuration file \"" + store.FileName() + "\" not found (searched " + dirs +
                     "); the server would run with every default"}};
  }
  auto [tree, err] = store.Tree();
  if (err) return {{"", err->text()}};
  return CheckTree(*tree);
}

}  // namespace vesk::tools
