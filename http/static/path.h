// Maps a request path onto the static-file roots without ever leaving them.
//
// A request path is split at its literal slashes and each segment is percent-decoded on its own. A
// segment that decodes to "." or "..", or that holds a slash, a backslash or a NUL byte, refuses the
// whole path: such requests are never served, whatever the file system holds. The file found inside a
// root is then resolved to its real path (symbolic links followed) and must still lie inside the real
// path of that root, so a link that leads out of a root is refused too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::http {

// One directory of the static-file service and the URL prefix it answers under.
struct StaticRoot {
  std::vector<std::string> prefix;  // decoded URL segments; empty answers every path
  std::filesystem::path dir;        // the directory; containment is checked against its real path
};

// A request path as decoded segments, plus whether it ended in "/".
struct StaticRequestPath {
  std::vector<std::string> segments;
  bool trailing_slash = false;
};

// Splits a request path as sent (no query). nullopt when the path could step out of a root or is
// malformed: a dot segment, an encoded slash or backslash, a raw backslash, a NUL byte, a broken escape.
std::optional<StaticRequestPath> SplitStaticPath(std::string_view raw_path);

// "/assets/" -> {"assets"}; the prefix of a staticPaths entry as decoded URL segments.
std::vector<std::string> SplitStaticPrefix(std::string_view prefix);

// What a request path names inside one root.
struct StaticTarget {
  std::filesystem::path path;  // real path, inside the root's real path
  std::filesystem::path root;  // the root's real path
  bool directory = false;
};

// The first root (in the given order) whose prefix the path starts with and that holds an existing
// regular file or directory for the rest of the path inside its real path; nullopt when none does.
std::optional<StaticTarget> ResolveStaticTarget(const std::vector<StaticRoot>& roots,
                                                const std::vector<std::string>& segments);

struct StaticIndex {
  std::filesystem::path path;  // real path
  std::string name;            // the name from the index file list, which gives the content type
};

// The first of `index_files` that is a regular file inside the directory's root, or nullopt.
std::optional<StaticIndex> FindIndexFile(const StaticTarget& dir, const std::vector<std::string>& index_files);

// True when the real path `p` is `root` or lies below it (both real paths).
bool InsideRoot(const std::filesystem::path& p, const std::filesystem::path& root);

}  // namespace vesk::http
