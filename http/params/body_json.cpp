#include "http/params/body_json.h"

#include <string>
#include <vector>

#include "http/params/grammar.h"
#include "json/reader.h"

namespace vesk::http {

std::optional<json::Object> DecodeJsonObject(std::string_view text) {
  json::ReadResult r = json::ReadJsonText(text, {.max_depth = kMaxParamDepth});
  if (!r.ok) return std::nullopt;
  // The reader takes a NUL byte for the end of its input; anything after one is not JSON.
  if (r.consumed != text.size()) return std::nullopt;
  if (!r.value.is_object()) return std::nullopt;
  return std::move(r.value.as_object());
}

}  // namespace vesk::http
