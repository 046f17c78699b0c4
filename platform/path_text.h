// Paths as the text every message and setting holds: UTF-8 on every system. On Windows a path is wide
// inside, and its plain narrow form would be in the system's code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::platform {

// The separator that paths are written with ('/'; '\\' on Windows).
inline constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// `p` as UTF-8 text.
std::string PathText(const std::filesystem::path& p);

// The path that the UTF-8 text `text` names.
std::filesystem::path PathFromText(std::string_view text);

}  // namespace vesk::platform
