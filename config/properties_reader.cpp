// Properties files: "key = value" or "key: value" lines (also "key value"), comments starting with '#'
// or '!', a trailing backslash continuing the line, and the escapes \t \n \r \f \uXXXX. Keys are split at
// '.' into nested maps; values are text.
#include <string>
#include <vector>

#include "config/nested_keys.h"
#include "config/readers.h"
#include "text/url.h"

namespace vesk::config {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The logical lines with their first physical line number; a line ending in an odd number of
// backslashes continues on the next one, whose leading blanks are dropped.
std::vector<std::pair<std::size_t, std::string>> logical_lines(std::string_view content) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::string cur;
  std::size_t start = 0, line_no = 0;
  bool continuing = false;
  while (!content.empty()) {
    ++line_no;
    auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continuing) {
      while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    } else {
      std::string_view t = line;
      while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
      if (t.empty() || t.front() == '#' || t.front() == '!') continue;
      start = line_no;
      cur.clear();
    }
    std::size_t slashes = 0;
    while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\') ++slashes;
    continuing = slashes % 2 == 1;
    cur.append(line.substr(0, continuing ? line.size() - 1 : line.size()));
    if (!continuing) lines.emplace_back(start, cur);
  }
  if (continuing) lines.emplace_back(start, cur);
  return lines;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads up to an unescaped character for which `stop` holds; resolves escapes. Returns false on a
// malformed \u escape.
template <class Stop>
bool read_text(std::string_view& s, std::string& out, Stop stop) {
  while (!s.empty()) {
    char c = s.front();
    if (c != '\\') {
      if (stop(c)) return true;
      out += c;
      s.remove_prefix(1);
      continue;
    }
    s.remove_prefix(1);
    if (s.empty()) return true;
    char e = s.front();
    s.remove_prefix(1);
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (s.size() < 4) return false;
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
          int d = text::HexDigitValue(s[i]);
          if (d < 0) return false;
          cp = cp * 16 + static_cast<std::uint32_t>(d);
        }
        s.remove_prefix(4);
        append_utf8(out, cp);
        break;
      }
      default: out += e;  // \\ \= \: \# \! and any other escaped character stand for themselves
    }
  }
  return true;
}

}  // namespace

errors::ErrorPtr ReadProperties(std::string_view content, json::Value& out) {
  json::Object root;
  for (const auto& [line_no, text] : logical_lines(content)) {
    std::string where = "properties: line " + std::to_string(line_no);
    std::string_view s = text;
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    std::string key, value;
    if (!read_text(s, key, [](char c) { return c == '=' || c == ':' || is_blank(c); })) {
      return errors::New(where + ": malformed \\u escape in the key");
    }
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    if (!s.empty() && (s.front() == '=' || s.front() == ':')) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    if (!read_text(s, value, [](char) { return false; })) {
      return errors::New(where + ": malformed \\u escape in the value");
    }
    if (key.empty()) return errors::New(where + ": empty key");
    std::vector<std::string> path;
    if (auto err = SplitDotted(key, path)) return errors::New(where + ": key: " + err->text());
    if (auto err = SetAt(root, path, json::Value(std::move(value)), where)) return err;
  }
  out = json::Value(std::move(root));
  return nullptr;
}

}  // namespace vesk::config
