// The body map: request data read from a body by its content, whatever its Content-Type says.
#pragma once

#include <string_view>

#include "json/value.h"

namespace vesk::http {

// Trims white space from both ends of `body`, then reads it as a JSON object when it starts with "{"
// and ends with "}", as XML when it starts with "<?xml" (any case) or with "<" and ends with ">".
// When neither gave a map and the body is not multipart, the whole body is read with the parameter
// string grammar. A body that none of these can read gives an empty map: malformed bodies are ignored.
json::Object ReadBodyMap(std::string_view body, bool multipart_content_type);

}  // namespace vesk::http
