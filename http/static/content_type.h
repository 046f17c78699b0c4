// The Content-Type of a static file, chosen by its file-name extension.
#pragma once

#include <string_view>

namespace vesk::http {

// The media type for a file name's extension (any letter case); text types carry "; charset=utf-8".
// Empty for an unknown or missing extension: the caller then derives a type from the content.
std::string_view ContentTypeForFile(std::string_view file_name);

}  // namespace vesk::http
