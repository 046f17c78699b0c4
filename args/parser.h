// The command-line parser: options with one or two dashes and positional arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::args {

struct ParsedLine {
  // In command-line order; the first is the program path as received.
  std::vector<std::string> positional;
  // Option name (case kept) to value; a repeated name keeps its last value.
  std::map<std::string, std::string, std::less<>> options;

  bool has(std::string_view name) const { return options.find(name) != options.end(); }
  std::optional<std::string> get(std::string_view name) const;
};

ParsedLine Parse(const std::vector<std::string>& args);

}  // namespace vesk::args
