// The nodes of the configuration tree that configure the HTTP server and its logger.
#pragma once

#include "json/value.h"

namespace vesk::config {

struct ServerNodes {
  // The map whose keys are the server settings; nullptr when there is none or it is empty.
  const json::Object* settings = nullptr;
  // The server logger's map; nullptr when there is none or it is empty.
  const json::Object* logger = nullptr;
};

// The server node is the top-level key that matches "server" loosely (exact key first), else the one
// that matches "httpserver". Its child "default" (exact key) supplies the settings when it is a
// non-empty map, else the node itself does. The logger map is the member "logger" (exact key) of the map
// that supplied the settings. Pointers point into `root`.
ServerNodes FindServerNodes(const json::Value& root);
const json::Object* ServerNode(const json::Value& root);
const json::Object* ServerLoggerNode(const json::Value& root);

}  // namespace vesk::config
