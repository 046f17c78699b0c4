// Builds nested maps from dotted names, for the line-based formats (INI sections and keys, properties
// keys): "server.address" = ":8000" becomes {"server": {"address": ":8000"}}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// Splits a dotted name; fails on an empty part ("a..b", ".a") or more than kMaxDepth parts.
errors::ErrorPtr SplitDotted(std::string_view name, std::vector<std::string>& parts);

// The map at `path` under `root`, made where missing. Fails when a part already holds a value that is no
// map. `what` names the format and line for the message.
errors::ErrorPtr MapAt(json::Object& root, const std::vector<std::string>& path, std::string_view what,
                       json::Object*& out);

// Sets `path` to `value` (a repeated key keeps its last value). Fails when a part is taken by a value that
// is no map, or when the key itself already holds a map.
errors::ErrorPtr SetAt(json::Object& root, const std::vector<std::string>& path, json::Value value,
                       std::string_view what);

}  // namespace vesk::config
