/*
 * Reads files whole, splits text into lines, and searches or escapes with ECMAScript regular
 * expressions.
 */
#include "support/lines.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace vesk::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". A '\r' before the
  // newline stays in the line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  for (std::string& line : SplitLines(text)) {
    if (line.find(needle) != std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

std::string Literal(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement `$&` stands for the matched character, so "a.b" becomes "a\.b".
  return std::regex_replace(s, special, R"(\$&)");
}

bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

}  // namespace vesk::testing
