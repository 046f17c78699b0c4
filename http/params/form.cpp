/*
 * Collects the name and value pairs of a form and turns them into the form map. ReadUrlEncodedForm
 * splits and decodes a body into FormFields, which groups the values by name. RewriteFormFields
 * takes such fields and either lifts out a single embedded document or writes them back as one
 * parameter string for ParseParams. Going through that string gives bracketed names the same
 * meaning here as in other parameter strings.
 */
#include "http/params/form.h"

#include "http/params/grammar.h"
#include "http/params/url.h"
#include "text/ascii.h"
#include "text/url.h"

namespace vesk::http {
namespace {

bool is_plain_name_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '[' || c == ']';
}

bool is_plain_name(std::string_view name) {
  // An empty name counts as not plain, so a document that arrived as the value of a nameless field
  // is still considered.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_plain_name_byte(c)) return false;
  }
  return true;
}

// What is trimmed around a document sent as one form field: space, tab, line feed, carriage return,
// vertical tab and NUL (a form feed stays).
constexpr std::string_view kDocumentPadding{" \t\n\r\v\0", 6};

// A document sent as the name (and values) of a single form field, e.g. a JSON body posted with a
// form Content-Type.
std::optional<std::string> embedded_document(const FormFields& fields) {
  if (fields.size() != 1) return std::nullopt;
  const auto& [name, values] = fields.entries().front();
  if (is_plain_name(name)) return std::nullopt;
  std::string joined = name;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += values[i];
  }
  std::string_view text = text::TrimChars(joined, kDocumentPadding);
  if (text.empty()) return std::nullopt;
  if ((text.front() == '{' && text.back() == '}') || (text.front() == '<' && text.back() == '>')) {
    return std::string(text);
  }
  return std::nullopt;
}

// Escaping the value keeps a literal "&" or "%" inside it from being read as syntax when
// ParseParams splits and decodes the string again.
void append_pair(std::string& params, std::string_view name, std::string_view value) {
  if (!params.empty()) params += '&';
  params += name;
  params += '=';
  params += text::EscapeQueryValue(value);
}

}  // namespace

void FormFields::Add(std::string name, std::string value) {
  auto it = index_.find(name);
  if (it == index_.end()) {
    // The index stores positions rather than pointers, because entries_ may move its elements when
    // it grows.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
  } else {
    entries_[it->second].second.push_back(std::move(value));
  }
}

const std::vector<std::string>* FormFields::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

errors::ErrorPtr ReadUrlEncodedForm(std::string_view body, FormFields& out) {
  std::string name;
  std::string value;
  while (true) {
    const std::size_t amp = body.find('&');
    const std::string_view segment = body.substr(0, amp);
    if (!segment.empty()) {
      const std::size_t eq = segment.find('=');
      const std::string_view raw_name = segment.substr(0, eq);
      const std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : segment.substr(eq + 1);
      if (auto err = UrlDecode(raw_name, name)) return err;
      // The name has to be decoded first, because its decoded form picks the quoting passed along
      // for the value.
      if (auto err = UrlDecode(raw_value, value, QuotingForName(name))) return err;
      out.Add(name, value);
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return nullptr;
}

FormRewrite RewriteFormFields(const FormFields& fields) {
  FormRewrite result;
  if (fields.empty()) return result;
  if (auto doc = embedded_document(fields)) {
    result.raw_body = std::move(*doc);
    return result;
  }
  std::string params;
  for (const auto& [name, values] : fields.entries()) {
    if (values.size() == 1) {
      append_pair(params, name, values.front());
    } else if (name.size() > 2 && name.ends_with("[]")) {
      for (const std::string& v : values) append_pair(params, name, v);
    } else {
      // Only the last value is written: a=1&a=2 becomes a=2, while l[]=1&l[]=2 keeps both pairs.
      append_pair(params, name, values.back());
    }
  }
  result.error = ParseParams(params, result.map);
  return result;
}

}  // namespace vesk::http
