// The readers of the seven configuration formats. Each turns content into a value tree of maps, lists
// and scalars, the shape the content would have as JSON, with numbers held as their decimal text.
// A reader fails with a message that names the format and, where the parser tells it, the position.
#pragma once

#include <string_view>

#include "config/format.h"
#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// Deepest nesting of maps and lists that a reader builds; deeper content is refused, not recursed into.
inline constexpr std::size_t kMaxDepth = 512;

errors::ErrorPtr ReadJson(std::string_view content, json::Value& out);
errors::ErrorPtr ReadYaml(std::string_view content, json::Value& out);
errors::ErrorPtr ReadToml(std::string_view content, json::Value& out);
errors::ErrorPtr ReadXml(std::string_view content, json::Value& out);
// Sections and dotted keys become nested maps; values are text.
errors::ErrorPtr ReadIni(std::string_view content, json::Value& out);
errors::ErrorPtr ReadProperties(std::string_view content, json::Value& out);

errors::ErrorPtr ReadFormat(Format format, std::string_view content, json::Value& out);

}  // namespace vesk::config
