// Real paths of files: the form in which paths are compared against a root directory.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::platform {

// `p` as an absolute path without links, "." or ".."; nullopt when it does not exist or cannot be read.
std::optional<std::filesystem::path> RealPath(const std::filesystem::path& p);

// Where an open file lies now, as a real path. `known` is false when the system cannot tell (Linux
// without /proc, as in some minimal containers); `path` is empty when the file has no path any more.
struct OpenFilePath {
  bool known = false;
  std::filesystem::path path;
};
OpenFilePath PathOfOpenFile(int fd);

}  // namespace vesk::platform
