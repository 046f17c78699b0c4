// Decoding parameter strings with the URL codec of text/url.h ("+" is a space, "%XY" a byte), with error
// texts that quote the broken escape, or mask it in a password value.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace vesk::http {

// How an error text quotes a parameter's bytes: as they are (escaped), or, for the value of a name that
// fills the password (json::NamesPassword), as the mask, so that no answer or log shows any of it.
enum class Quoting { Shown, Masked };

// Decodes `in` into `out`. On a bad escape gives an error whose text is the reason, for example
// `invalid URL escape "%zz"` (with Quoting::Masked `invalid URL escape "******"`: the escape is a piece
// of the value); `out` is then unspecified.
errors::ErrorPtr UrlDecode(std::string_view in, std::string& out, Quoting quoting = Quoting::Shown);

// `s` in double quotes, with quotes escaped and control bytes and backslashes as text/escape.h writes
// them, for error texts. Texts longer than `max_bytes` are cut there and marked with "..." after the
// closing quote. With Quoting::Masked the quotes hold the password mask instead.
std::string QuoteForError(std::string_view s, std::size_t max_bytes = 256, Quoting quoting = Quoting::Shown);

// The quoting for the value of a decoded parameter name.
Quoting QuotingForName(std::string_view decoded_name);

}  // namespace vesk::http
