/*
 * Picks a configuration format from a file extension or, failing that, from the text itself.
 * Recognition first tries a real JSON parse, then cheap line tests that parse no other format
 * fully. Small scanners eat blanks, a key and a separator from the front of a view; the line tests
 * are built on them, and the format tests combine line tests over the whole text. Since the tests
 * overlap, their order in RecognizeFormat is part of the result.
 */
#include "config/format.h"

#include <string>
#include <vector>

#include "config/readers.h"
#include "text/ascii.h"

namespace vesk::config {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name characters, so UTF-8 letters work in keys without being
// decoded.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_key_char(char c) { return is_name_char(c) || c == '.'; }

// The lines are views into `s` and live only as long as its text. Blank lines are kept, but a
// final newline adds no extra line: "a\n" gives one.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    auto nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return lines;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

// A key at the front of `s`: bare (letters, digits, '_', '-', '.') or quoted. Consumes it.
bool take_key(std::string_view& s, bool allow_quoted) {
  if (s.empty()) return false;
  if (allow_quoted && (s.front() == '"' || s.front() == '\'')) {
    // The key ends at the next quote of the same sort; backslash escapes are not considered.
    auto end = s.find(s.front(), 1);
    if (end == std::string_view::npos) return false;
    s.remove_prefix(end + 1);
    return true;
  }
  std::size_t i = 0;
  while (i < s.size() && is_key_char(s[i])) ++i;
  if (i == 0) return false;
  s.remove_prefix(i);
  return true;
}

// After leading blanks: key, blanks, `sep`, blanks. Leaves the value in `s`.
bool take_assignment(std::string_view& s, char sep, bool allow_quoted) {
  // On failure `s` may already be partly consumed, so callers pass their own copy of the line. An
  // empty value still succeeds, and callers that need one test for it.
  skip_blanks(s);
  if (!take_key(s, allow_quoted)) return false;
  skip_blanks(s);
  if (s.empty() || s.front() != sep) return false;
  s.remove_prefix(1);
  skip_blanks(s);
  return true;
}

// key: value (the value may be empty, as for a map that follows on the next lines); "- key: value" too.
bool is_yaml_mapping_line(std::string_view line) {
  skip_blanks(line);
  if (line.size() >= 2 && line[0] == '-' && is_blank(line[1])) line.remove_prefix(2);
  skip_blanks(line);
  if (!take_key(line, true)) return false;
  skip_blanks(line);
  if (line.empty() || line.front() != ':') return false;
  line.remove_prefix(1);
  return line.empty() || text::IsAsciiSpace(line.front());
}

bool is_toml_multiline_assignment(std::string_view line) {
  if (!take_assignment(line, '=', true)) return false;
  return line.substr(0, 3) == "\"\"\"" || line.substr(0, 3) == "'''";
}

// name.name... followed by '='.
bool is_dotted_key_line(std::string_view line) {
  skip_blanks(line);
  std::size_t i = 0;
  bool dot = false;
  while (i < line.size() && is_key_char(line[i])) {
    if (line[i] == '.') dot = true;
    ++i;
  }
  // The dot must join two names: "a.b = 1" passes, ".a = 1" and "a. = 1" do not. In "a = 1.5" the
  // scan stops at the blank before it meets a dot. Testing i == 0 ahead of line[0] keeps an empty
  // line from being indexed.
  if (!dot || i == 0 || line[0] == '.' || line[i - 1] == '.') return false;
  line.remove_prefix(i);
  skip_blanks(line);
  return !line.empty() && line.front() == '=';
}

// key = "text", key = 'text', or key = a literal that TOML accepts unquoted (boolean, number, date,
// array, inline table). A bare word such as an INI value is not TOML.
bool is_toml_value_line(std::string_view line) {
  if (!take_assignment(line, '=', true) || line.empty()) return false;
  char c = line.front();
  if (c == '"' || c == '\'' || c == '[' || c == '{') return true;
  // A sign may precede a number, inf or nan, so it is skipped before the tests below.
  if (c == '+' || c == '-') {
    line.remove_prefix(1);
    if (line.empty()) return false;
    c = line.front();
  }
  // Only the first digit is looked at, which lets dates such as 2024-01-31 through along with
  // numbers.
  if (is_digit(c)) return true;
  for (std::string_view word : {"true", "false", "inf", "nan"}) {
    // The word must end at white space, a '#' or the end of the line, so "trueish" does not count
    // as true.
    if (line.substr(0, word.size()) == word &&
        (line.size() == word.size() || text::IsAsciiSpace(line[word.size()]) || line[word.size()] == '#'))
      return true;
  }
  return false;
}

bool has_semicolon_comment(std::string_view content) {
  for (std::size_t i = 0; i < content.size(); ++i) {
    // A semicolon inside a word, as in "a;b", is not taken for a comment.
    if (content[i] == ';' && (i == 0 || text::IsAsciiSpace(content[i - 1]))) return true;
  }
  return false;
}

bool is_section_line(std::string_view line) {
  line = text::TrimSpaceTab(line);
  // Inner brackets are refused, so a TOML "[[table]]" header is no section; the shortest section
  // line is "[a]".
  return line.size() >= 3 && line.front() == '[' && line.back() == ']' &&
         line.substr(1, line.size() - 2).find_first_of("[]") == std::string_view::npos;
}

bool is_key_value_line(std::string_view line) { return take_assignment(line, '=', false); }

bool is_key_word_line(std::string_view line) {
  return take_assignment(line, '=', false) && !line.empty() && !text::IsAsciiSpace(line.front());
}

bool looks_like_xml(std::string_view content) {
  // Only trailing white space is dropped: the text must open with '<' as its very first character.
  content = text::TrimTrailingChars(content, text::kAsciiSpace);
  if (content.size() < 3 || content.front() != '<' || content.back() != '>') return false;
  char c = content[1];
  return c == '?' || c == '!' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool looks_like_yaml(const std::vector<std::string_view>& lines) {
  bool mapping = false;
  for (auto line : lines) {
    // One such line anywhere rules out YAML, even after a mapping was found, because the lines of
    // a multi-line string may themselves look like "key: value".
    if (is_toml_multiline_assignment(line)) return false;
    if (is_yaml_mapping_line(line)) mapping = true;
  }
  return mapping;
}

bool looks_like_toml(std::string_view content, const std::vector<std::string_view>& lines) {
  if (has_semicolon_comment(content)) return false;
  // Starts at the second line, so a dotted key on the first one does not rule out TOML.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_dotted_key_line(lines[i])) return false;
  }
  for (auto line : lines) {
    if (is_toml_value_line(line)) return true;
  }
  return false;
}

bool looks_like_ini(const std::vector<std::string_view>& lines) {
  bool section = false, pair = false;
  for (auto line : lines) {
    // Header and pair may stand in any order, and one of each is enough.
    section = section || is_section_line(line);
    pair = pair || is_key_value_line(line);
  }
  return section && pair;
}

bool looks_like_properties(const std::vector<std::string_view>& lines) {
  for (auto line : lines) {
    if (is_key_word_line(line)) return true;
  }
  return false;
}

}  // namespace

std::string_view FormatName(Format f) {
  switch (f) {
    case Format::Json: return "json";
    case Format::Yaml: return "yaml";
    case Format::Toml: return "toml";
    case Format::Ini: return "ini";
    case Format::Xml: return "xml";
    case Format::Properties: return "properties";
  }
  return "";
}

// Expects the extension without its dot: "YML" gives Yaml, ".yml" gives nothing.
std::optional<Format> FormatForExtension(std::string_view extension) {
  std::string e = text::LowerAscii(extension);
  if (e == "json" || e == "js") return Format::Json;
  if (e == "yaml" || e == "yml") return Format::Yaml;
  if (e == "toml") return Format::Toml;
  if (e == "ini") return Format::Ini;
  if (e == "xml") return Format::Xml;
  if (e == "properties") return Format::Properties;
  return std::nullopt;
}

std::optional<Format> RecognizeFormat(std::string_view content) {
  json::Value ignored;
  // A null error means the parse succeeded; the parsed value itself is thrown away.
  if (!ReadJson(content, ignored)) return Format::Json;
  if (looks_like_xml(content)) return Format::Xml;
  auto lines = split_lines(content);
  if (looks_like_yaml(lines)) return Format::Yaml;
  if (looks_like_toml(content, lines)) return Format::Toml;
  // Must come before the properties test, which asks for just one "key = word" line and would
  // claim most INI files.
  if (looks_like_ini(lines)) return Format::Ini;
  if (looks_like_properties(lines)) return Format::Properties;
  return std::nullopt;
}

}  // namespace vesk::config
