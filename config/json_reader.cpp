// JSON through RapidJSON's event reader: iterative parsing (no recursion on deep input), numbers kept as
// their literal text, strings checked to be valid UTF-8.
#include <string>
#include <vector>

#include "config/readers.h"
#include "json/reader.h"

namespace vesk::config {

errors::ErrorPtr ReadJson(std::string_view content, json::Value& out) {
  json::ReadResult r = json::ReadJsonText(content, {.max_depth = kMaxDepth, .validate_encoding = true});
  if (r.too_deep) {
    return errors::New("json: nesting deeper than " + std::to_string(kMaxDepth) + " levels at offset " +
                       std::to_string(r.offset));
  }
  if (!r.ok) return errors::New("json: " + r.error + " (at offset " + std::to_string(r.offset) + ")");
  out = std::move(r.value);
  return nullptr;
}

}  // namespace vesk::config
