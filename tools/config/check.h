// `vesk-config check`: reads the configuration file through the server's own store and readers, and
// reports what the server would refuse as well as what it would take silently against the operator's
// intent (unknown keys, bare-number durations, unreadable sizes, missing folders and files).
#pragma once

#include <string>
#include <vector>

#include "config/store.h"
#include "json/value.h"

namespace vesk::tools {

struct Finding {
  std::string key;      // dotted, as written in the file ("server.adress"); empty for the file itself
  std::string problem;  // one line
};

// The findings for `store`'s file, in file order within each node. `named_file`: the configuration
// file was named by an option or variable, so not finding it is a mistake, not the defaults.
std::vector<Finding> CheckConfiguration(config::Store& store, bool named_file);

// The findings of one parsed tree alone (no file search), for the checks of values and keys.
std::vector<Finding> CheckTree(const json::Value& root);

}  // namespace vesk::tools
