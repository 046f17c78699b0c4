/*
 * Splits a header value at its semicolons in one pass from left to right: the text before the
 * first becomes the lower-cased main value, and each turn of the loop reads one parameter. The
 * index `i` is shared by the outer and inner loops, and a turn that goes on to the next must leave
 * it on a ";" or at the end of the text.
 */
#include "http/params/multipart_media.h"

#include "text/ascii.h"

namespace vesk::http {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

HeaderValue ParseHeaderValue(std::string_view text) {
  HeaderValue out;
  // Without a ";" `i` is npos: substr then takes the whole text and the loop is skipped.
  std::size_t i = text.find(';');
  out.value = text::LowerAscii(text::TrimSpaceTab(text.substr(0, i)));
  while (i != std::string_view::npos && i < text.size()) {
    ++i;  // past ";"
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t name_start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
    const std::string name = text::LowerAscii(text::TrimSpaceTab(text.substr(name_start, i - name_start)));
    if (i >= text.size() || text[i] == ';') continue;  // no "=": not a parameter
    ++i;                                               // past "="
    while (i < text.size() && is_space(text[i])) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char c = text[i++];
        // Only \" and \\ are escapes: clients send Windows paths with bare backslashes.
        if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
          value += text[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      // An unterminated quote ends the parse: `form-data; name="a` gives the value "form-data" and
      // no `name`.
      if (!closed) break;
      while (i < text.size() && text[i] != ';') ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != ';') ++i;
      value = std::string(text::TrimSpaceTab(text.substr(start, i - start)));
    }
    if (!name.empty()) out.params.try_emplace(name, std::move(value));
  }
  return out;
}

}  // namespace vesk::http
