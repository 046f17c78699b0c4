#include "http/params/url.h"

#include "json/password_name.h"
#include "text/escape.h"

namespace vesk::http {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

errors::ErrorPtr UrlDecode(std::string_view in, std::string& out, Quoting quoting) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Bytes that decode to themselves go in as one run.
    const std::size_t special = in.find_first_of("+%", i);
    if (special != i) {
      const std::size_t end = special == std::string_view::npos ? in.size() : special;
      out.append(in.substr(i, end - i));
      i = end - 1;
      continue;
    }
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      int hi = i + 1 < in.size() ? hex_value(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? hex_value(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // The reason shows the escape as far as it goes: "%", the next two bytes when present.
        return errors::Text("invalid URL escape " + QuoteForError(in.substr(i, 3), 256, quoting));
      }
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return nullptr;
}

std::string UrlEncode(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string QuoteForError(std::string_view s, std::size_t max_bytes, Quoting quoting) {
  if (quoting == Quoting::Masked) return "\"" + std::string(json::kPasswordMask) + "\"";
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
