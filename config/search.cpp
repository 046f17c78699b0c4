/*
 * Finds configuration files on disk. FindSearchDirs settles the list of directories, and
 * FindConfigFile then tries a base name, with and without known extensions, by calling LookUpName
 * over that list. The order of the list is the order of preference, and the first file found wins.
 * File system checks use error codes, so a path that cannot be examined counts as not found
 * instead of throwing.
 */
#include "config/search.h"

#include <algorithm>
#include <filesystem>

#include "platform/path_text.h"
#include "text/ascii.h"

namespace vesk::config {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Anything that exists and is no directory counts, so a pipe or device passes as well as a regular
// file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

fs::path relative_to(const std::string& working_dir, const fs::path& p) {
  return p.is_absolute() || working_dir.empty() ? p : platform::PathFromText(working_dir) / p;
}

// canonical() resolves symbolic links, which lets add_dir recognise one directory reached by two
// paths. If it fails, the absolute path with "." and ".." folded is used.
std::string real_path(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  return platform::PathText(ec ? fs::absolute(p, ec).lexically_normal() : real);
}

void add_dir(std::vector<std::string>& dirs, const std::string& dir) {
  if (dir.empty() || !is_dir(platform::PathFromText(dir))) return;
  std::string real = real_path(platform::PathFromText(dir));
  if (std::find(dirs.begin(), dirs.end(), real) == dirs.end()) dirs.push_back(real);
}

// The candidate's absolute path lies inside S: a name such as "../x" may not lead out of it.
bool inside(const std::string& dir, const fs::path& candidate) {
  std::error_code ec;
  std::string abs = platform::PathText(fs::absolute(candidate, ec).lexically_normal());
  // The separator at the end keeps siblings apart: with dir "/srv/app", the path "/srv/app2/x"
  // does not match "/srv/app/". For the root directory dir is empty, and the prefix becomes the
  // separator alone.
  std::string prefix = dir + platform::kPathSeparator;
  return abs.size() > prefix.size() && abs.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SearchDirs FindSearchDirs(const std::optional<std::string>& directory, const std::string& working_dir,
                          const std::string& source_dir, const std::string& executable_dir) {
  SearchDirs out;
  // A directory given explicitly is the only one searched; if it is unusable, the error is set and
  // the list stays empty, with no fallback to the other three.
  if (directory) {
    fs::path p = relative_to(working_dir, platform::PathFromText(*directory));
    std::error_code ec;
    if (!fs::exists(p, ec)) {
      out.error = errors::New("configuration directory path \"" + *directory + "\" does not exist");
    } else if (!is_dir(p)) {
      out.error = errors::New("configuration directory path \"" + *directory + "\" should be a directory");
    } else {
      out.dirs.push_back(real_path(p));
    }
    return out;
  }
  add_dir(out.dirs, working_dir);
  add_dir(out.dirs, source_dir);
  add_dir(out.dirs, executable_dir);
  return out;
}

std::optional<std::string> LookUpName(std::string_view name, const std::vector<std::string>& dirs,
                                      const std::string& working_dir) {
  if (name.empty()) return std::nullopt;
  fs::path as_path = relative_to(working_dir, platform::PathFromText(name));
  std::error_code ec;
  // The name is first tried as a path of its own, so an absolute name or one relative to
  // working_dir wins over the search directories.
  if (is_file(as_path)) return platform::PathText(fs::absolute(as_path, ec).lexically_normal());
  for (const std::string& raw : dirs) {
    // Separators and white space at the end are dropped; the front stays as given.
    std::string dir(text::TrimTrailingChars(raw, "/\\ \t\r\n"));
    for (std::string_view sub : kSubFolders) {
      // Trimming turns "/" into an empty text, so the root is put back here.
      fs::path candidate = platform::PathFromText(dir.empty() ? "/" : dir);
      if (!sub.empty()) candidate /= fs::path(sub);
      candidate /= platform::PathFromText(name);
      if (is_file(candidate) && inside(dir, candidate)) {
        return platform::PathText(fs::absolute(candidate, ec).lexically_normal());
      }
    }
  }
  return std::nullopt;
}

bool HasConfigExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The comparison is exact, so case matters. In "conf.d/app" the text after the last dot is
  // "d/app", which is compared as a whole.
  std::string_view ext = name.substr(dot + 1);
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::optional<std::string> FindConfigFile(std::string_view base_name, const std::vector<std::string>& dirs,
                                          const std::string& working_dir) {
  if (HasConfigExtension(base_name)) return LookUpName(base_name, dirs, working_dir);
  if (auto found = LookUpName(base_name, dirs, working_dir)) return found;
  // Each extension is tried in all directories before the next one, so an earlier extension in a
  // later directory beats a later extension in the first directory.
  for (std::string_view ext : kExtensions) {
    std::string name = std::string(base_name) + "." + std::string(ext);
    if (auto found = LookUpName(name, dirs, working_dir)) return found;
  }
  return std::nullopt;
}

}  // namespace vesk::config
