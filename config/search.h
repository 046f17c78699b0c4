// Where the configuration file is looked for: the search directories, their sub-folders, and the order
// of names, in which the extension order outranks the directory order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace vesk::config {

inline constexpr std::string_view kDefaultFileName = "config";
inline constexpr std::array<std::string_view, 7> kExtensions = {"toml", "yaml", "yml",       "json",
                                                                "ini",  "xml",  "properties"};
inline constexpr std::array<std::string_view, 3> kSubFolders = {"", "config", "manifest/config"};

struct SearchDirs {
  std::vector<std::string> dirs;  // absolute real paths, no duplicates
  errors::ErrorPtr error;         // the configured directory is missing or no directory
};

// With `directory` set, that directory alone (relative to `working_dir`), which must exist and be a
// directory. Otherwise each existing directory of: `working_dir`, `source_dir` (development runs; empty
// otherwise), `executable_dir`.
SearchDirs FindSearchDirs(const std::optional<std::string>& directory, const std::string& working_dir,
                          const std::string& source_dir, const std::string& executable_dir);

// One name: itself as a path when that is an existing file (relative to `working_dir`); else the first
// existing non-directory S/<sub-folder>/<name> that lies inside its search directory S.
std::optional<std::string> LookUpName(std::string_view name, const std::vector<std::string>& dirs,
                                      const std::string& working_dir);

// The configuration file for a base name: a name with a known extension is looked up alone; any other
// name is looked up itself, then with each extension in turn.
std::optional<std::string> FindConfigFile(std::string_view base_name, const std::vector<std::string>& dirs,
                                          const std::string& working_dir);

// True when `name` ends in one of kExtensions.
bool HasConfigExtension(std::string_view name);

}  // namespace vesk::config
