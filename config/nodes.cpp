/*
 * Locates the server's settings map and its logger map inside a parsed tree. The pointers refer to
 * the tree itself, so they last only while it lives and those maps stay in place.
 */
#include "config/nodes.h"

#include "json/forms.h"

namespace vesk::config {
namespace {

const json::Object* non_empty_map(const json::Value* v) {
  if (!v || !v->is_object() || v->as_object().empty()) return nullptr;
  return &v->as_object();
}

}  // namespace

ServerNodes FindServerNodes(const json::Value& root) {
  ServerNodes nodes;
  if (!root.is_object()) return nodes;
  const json::Object& top = root.as_object();
  const json::Value* node = json::FindLoose(top, "server");
  // Tried only when no key matches "server"; an empty "server" node still hides "httpserver".
  if (!node) node = json::FindLoose(top, "httpserver");
  if (!node) return nodes;
  const json::Object* settings = non_empty_map(node->find("default"));
  if (!settings) settings = non_empty_map(node);
  if (!settings) return nodes;
  nodes.settings = settings;
  // When "default" supplied the settings, a "logger" beside it is not seen.
  if (auto it = settings->find("logger"); it != settings->end()) nodes.logger = non_empty_map(&it->second);
  return nodes;
}

const json::Object* ServerNode(const json::Value& root) { return FindServerNodes(root).settings; }

const json::Object* ServerLoggerNode(const json::Value& root) { return FindServerNodes(root).logger; }

}  // namespace vesk::config
