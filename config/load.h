// Turning a configuration file into its tree: the format by extension or by content, the byte-order
// mark, empty content, and the failure texts.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// Parses content. A known `extension` (without the dot) picks the format; any other is recognised from
// the content. Empty content, or only white space, gives an empty map. The tree's root must be a map.
errors::ErrorPtr ParseContent(std::string_view content, std::string_view extension, json::Value& out);

// Reads and parses the file at `path`; a file that cannot be read counts as empty. Failures read
// `load config file "<path>" failed: <reason>`.
errors::ErrorPtr LoadFile(const std::string& path, json::Value& out);

}  // namespace vesk::config
