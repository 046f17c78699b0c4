/*
 * Chooses a decoder by the body's first and last characters, falling back to the parameter grammar
 * when none succeeds.
 */
#include "http/params/body_map.h"

#include <optional>

#include "http/params/body_json.h"
#include "http/params/body_xml.h"
#include "http/params/grammar.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

bool starts_with_xml_prolog(std::string_view s) {
  static constexpr std::string_view kProlog = "<?xml";
  // Needs at least one character beyond the prolog, so a bare "<?xml" does not count.
  if (s.size() <= kProlog.size()) return false;
  for (std::size_t i = 0; i < kProlog.size(); ++i) {
    if (text::LowerAscii(s[i]) != kProlog[i]) return false;
  }
  return true;
}

}  // namespace

json::Object ReadBodyMap(std::string_view body, bool multipart_content_type) {
  const std::string_view text = text::TrimAsciiSpace(body);
  if (text.empty()) return {};
  std::optional<json::Object> decoded;
  // A failed decode leaves decoded empty; text starting with "{" cannot pass the XML test, so it
  // goes on to the grammar.
  if (text.front() == '{' && text.back() == '}') decoded = DecodeJsonObject(text);
  if (!decoded && (starts_with_xml_prolog(text) || (text.front() == '<' && text.back() == '>'))) {
    decoded = DecodeXmlChildren(text);
  }
  if (decoded) return std::move(*decoded);
  if (multipart_content_type) return {};
  // The grammar reads the body as it came, untrimmed; its failures leave the map empty.
  json::Object params;
  // A true result means failure; whatever params already holds is dropped.
  if (ParseParams(body, params)) return {};
  return params;
}

}  // namespace vesk::http
