/*
 * Decodes percent-escaped parameter text and builds the quoted snippets for its error texts.
 * QuotingForName() picks the mode from an already decoded name; given to UrlDecode(), that mode is
 * handed on to QuoteForError().
 */
#include "http/params/url.h"

#include "json/password_name.h"
#include "text/escape.h"
#include "text/url.h"

namespace vesk::http {

errors::ErrorPtr UrlDecode(std::string_view in, std::string& out, Quoting quoting) {
  out.clear();
  const std::size_t broken = text::AppendPercentDecoded(in, out, /*plus_as_space=*/true);
  if (broken == text::kNoBrokenEscape) return nullptr;
  // The reason shows the escape as far as it goes: "%", the next two bytes when present.
  return errors::Text("invalid URL escape " + QuoteForError(in.substr(broken, 3), 256, quoting));
}

std::string QuoteForError(std::string_view s, std::size_t max_bytes, Quoting quoting) {
  // Returns before reading `s`, so neither its length nor a cut shows.
  if (quoting == Quoting::Masked) return "\"" + std::string(json::kPasswordMask) + "\"";
  // Counts input bytes: escaping can make the quoted text longer than `max_bytes`.
  const bool cut = s.size() > max_bytes;
  if (cut) s = s.substr(0, max_bytes);
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"') {
      out += "\\\"";
    } else {
      text::AppendEscapedByte(out, c);
    }
  }
  out += '"';
  if (cut) out += "...";
  return out;
}

Quoting QuotingForName(std::string_view decoded_name) {
  return json::NamesPassword(decoded_name) ? Quoting::Masked : Quoting::Shown;
}

}  // namespace vesk::http
