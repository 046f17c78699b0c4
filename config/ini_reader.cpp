// INI: "[section]" headers, "key = value" lines, full-line comments starting with ';' or '#'. Section
// names and keys are split at '.' into nested maps; keys before any section are top-level. Values are
// text, trimmed, with one pair of surrounding quotes removed.
#include <string>
#include <vector>

#include "config/nested_keys.h"
#include "config/readers.h"
#include "text/ascii.h"

namespace vesk::config {
namespace {

// Needs two characters, so a lone quote stays as it is, as does text whose first and last quotes
// differ.
std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

}  // namespace

errors::ErrorPtr ReadIni(std::string_view content, json::Value& out) {
  json::Object root;
  // Holds the current section until the next header; while it is empty, keys land at the top
  // level.
  std::vector<std::string> section;
  std::size_t line_no = 0;
  while (!content.empty()) {
    ++line_no;
    auto nl = content.find('\n');
    std::string_view line = text::TrimSpaceTabAndTrailingCr(content.substr(0, nl));
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    std::string where = "ini: line " + std::to_string(line_no);
    // Comments are recognised at the start of the trimmed line only; a later ';' or '#' belongs to
    // the value.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      // This also stops a line holding just "[", for which the length below would wrap around.
      if (line.back() != ']') return errors::New(where + ": a section header must end with ']'");
      std::string_view name = text::TrimSpaceTabAndTrailingCr(line.substr(1, line.size() - 2));
      if (auto err = SplitDotted(name, section)) return errors::New(where + ": section: " + err->text());
      // The pointer is not needed, since each key is placed from the root by its full path.
      json::Object* ignored = nullptr;
      if (auto err = MapAt(root, section, where, ignored)) return err;
      continue;
    }

    // The first '=' separates, so "url = a=b" has the value "a=b".
    auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      return errors::New(where + ": expected \"key = value\", \"[section]\" or a comment");
    }
    std::vector<std::string> key;
    if (auto err = SplitDotted(text::TrimSpaceTabAndTrailingCr(line.substr(0, eq)), key)) {
      return errors::New(where + ": key: " + err->text());
    }
    std::vector<std::string> path = section;
    // Under "[a.b]", the line "c.d = 1" is stored at a, b, c, d.
    path.insert(path.end(), key.begin(), key.end());
    if (path.size() > kMaxDepth) return errors::New(where + ": section and key nest too deep");
    // Trimming precedes unquoting, so blanks inside the quotes survive.
    const std::string_view value = unquote(text::TrimSpaceTabAndTrailingCr(line.substr(eq + 1)));
    if (auto err = SetAt(root, path, json::Value(std::string(value)), where)) return err;
  }
  // Reached only when every line was accepted; an error leaves `out` untouched.
  out = json::Value(std::move(root));
  return nullptr;
}

}  // namespace vesk::config
