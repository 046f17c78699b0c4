// Decodes an XML body into request data: the children of the root element become the entries.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"

namespace vesk::http {

// Each child element of the root maps its name to its text, or to a map when it has child elements of
// its own; a name repeated among siblings maps to the list of their values. Attributes, and the text
// of elements that also hold elements, are not part of the data. nullopt when `text` is not
// well-formed XML, has no root element, or nests deeper than kMaxParamDepth.
std::optional<json::Object> DecodeXmlChildren(std::string_view text);

}  // namespace vesk::http
