/*
 * Turns an argument list into named options and positional arguments. Parse walks the list once
 * and hands each argument to split_option, which either splits it or reports that it is no option.
 * An option without an equals sign may take the following argument as its value, so one step of
 * the walk can consume two arguments.
 */
#include "args/parser.h"

namespace vesk::args {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '?' ||
         c == '.' || c == '-';
}

struct OptionParts {
  std::string name;
  bool has_equals = false;
  std::string rest;
};

// Splits "-name", "--name", "-name=value" and "-namerest"; nullopt when the argument is no option.
std::optional<OptionParts> split_option(std::string_view arg) {
  // Two leading dashes are the prefix where a name follows them; otherwise one is.
  for (std::size_t prefix : {std::size_t{2}, std::size_t{1}}) {
    if (arg.size() <= prefix) continue;
    if (arg.substr(0, prefix) != std::string_view("--").substr(0, prefix)) continue;
    std::size_t end = prefix;
    while (end < arg.size() && is_name_char(arg[end])) ++end;
    // A lone "-" has no name after its prefix, so it ends up positional.
    if (end == prefix) continue;
    OptionParts parts;
    parts.name = std::string(arg.substr(prefix, end - prefix));
    if (end < arg.size() && arg[end] == '=') {
      parts.has_equals = true;
      ++end;
    }
    parts.rest = std::string(arg.substr(end));
    return parts;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParsedLine::get(std::string_view name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

ParsedLine Parse(const std::vector<std::string>& args) {
  ParsedLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto parts = split_option(args[i]);
    if (!parts) {
      line.positional.push_back(args[i]);
      continue;
    }
    std::string value;
    if (parts->has_equals) {
      value = parts->rest;
    } else if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
      // The increment keeps the value from being read again as a positional argument. A value that
      // begins with a dash needs the equals form: "-n=-5" gives n the value "-5".
      value = args[++i];
    } else {
      value = parts->rest;
    }
    line.options[parts->name] = std::move(value);
  }
  return line;
}

}  // namespace vesk::args
