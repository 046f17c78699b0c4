// `vesk-config show`: every known setting with the value the server takes and where it comes from
// (the file and the key as written there, or the default).
#pragma once

#include <string>

#include "json/value.h"

namespace vesk::tools {

// One line per known key: "server.readTimeout = 30s (30000000000 ns)   # config.yaml: server.read_timeout".
// `file` names the file in the sources; `root` is its tree (an empty map without a file).
std::string ShowSettings(const json::Value& root, const std::string& file);

}  // namespace vesk::tools
