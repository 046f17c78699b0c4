// Form fields as a form reader delivers them (name to every value, in order of first appearance), the
// URL-encoded form reader, and the step that turns form fields into the form map: either one field
// that is really a JSON or XML document sent as a form, or the fields written out again as a parameter
// string and read with the grammar.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::http {

class FormFields {
 public:
  using Entry = std::pair<std::string, std::vector<std::string>>;

  void Add(std::string name, std::string value);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // The values of `name`, or nullptr.
  const std::vector<std::string>* Find(std::string_view name) const;

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// Reads an URL-encoded body: "&"-separated segments, empty segments skipped, a segment without "="
// being a name with an empty value; names and values URL-decoded. The error's text is the reason.
errors::ErrorPtr ReadUrlEncodedForm(std::string_view body, FormFields& out);

struct FormRewrite {
  json::Object map;                     // the form map
  std::optional<std::string> raw_body;  // set when the one field is a JSON or XML document
  errors::ErrorPtr error;               // the grammar's failure on the rewritten fields
};

// The form map of `fields`. When there is exactly one field whose name holds a byte other than an
// ASCII letter, digit, "_", "-", "[" or "]", and the name followed by its values joined by spaces,
// trimmed, looks like a JSON object or an XML document, that text becomes the raw body and the map
// stays empty. Otherwise the fields are written out as "name=value" (values URL-encoded; a name ending
// in "[]" with each of its values, any other name with its last value) and parsed with the grammar.
FormRewrite RewriteFormFields(const FormFields& fields);

}  // namespace vesk::http
