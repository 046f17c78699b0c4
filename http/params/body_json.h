// Decodes a body that is a JSON object into request data, every number kept as its literal text.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"

namespace vesk::http {

// The members of the JSON object `text`, or nullopt when `text` is not exactly one JSON object or
// nests deeper than kMaxParamDepth. Duplicate member names: the last one wins.
std::optional<json::Object> DecodeJsonObject(std::string_view text);

}  // namespace vesk::http
