// URL codec for parameter strings: query-style decoding ("+" is a space, "%XY" a byte) and the matching
// encoder used when form fields are written out again as a parameter string.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace vesk::http {

// Decodes `in` into `out`. On a bad escape gives an error whose text is the reason, for example
// `invalid URL escape "%zz"`; `out` is then unspecified.
errors::ErrorPtr UrlDecode(std::string_view in, std::string& out);

// Encodes every byte except ASCII letters, digits and "-_.~"; a space becomes "+".
std::string UrlEncode(std::string_view in);

// `s` in double quotes, with quotes, backslashes and control bytes escaped, for error texts. Texts
// longer than `max_bytes` are cut there and marked with "..." after the closing quote.
std::string QuoteForError(std::string_view s, std::size_t max_bytes = 256);

}  // namespace vesk::http
