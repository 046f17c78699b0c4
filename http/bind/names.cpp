/*
 * Works out which request key a record field answers to, from the field's name and tags, and pairs
 * a list of such names with the entries of a request map. The names returned are views into the
 * caller's text, so they must not outlive it.
 */
#include "http/bind/names.h"

#include <string>

#include "json/forms.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

std::string_view cut_tag(std::string_view tag) { return text::TrimChars(tag.substr(0, tag.find(',')), " "); }

}  // namespace

bool TakesPartInBinding(std::string_view field_name) {
  return !field_name.empty() && field_name.front() >= 'A' && field_name.front() <= 'Z';
}

std::string_view ParamName(std::string_view field_name, const json::FieldTags& tags) {
  for (std::string_view tag : {tags.vesk, tags.param, tags.c, tags.p, tags.json}) {
    if (!tag.empty()) {
      std::string_view name = cut_tag(tag);
      // The first non-empty tag decides, even when it cuts to nothing: ",x" gives the field name,
      // and later tags are not tried.
      return name.empty() ? field_name : name;
    }
  }
  return field_name;
}

std::string_view AliasName(const json::FieldTags& tags) {
  if (!tags.param.empty()) return cut_tag(tags.param);
  return cut_tag(tags.p);
}

std::string_view ValidationTag(const json::FieldTags& tags) { return tags.valid.empty() ? tags.v : tags.valid; }

// The result has one slot per matched entry, and its pointers lead to the entries' own values, not
// to copies.
std::vector<const json::Value*> MatchNames(const json::Object& data, std::span<const std::string_view> names) {
  const std::vector<const json::Entry*> entries = json::MatchKeys(data, names, json::ExactKeys::BeforeLoose);
  std::vector<const json::Value*> found(entries.size(), nullptr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]) found[i] = &entries[i]->second;
  }
  return found;
}

}  // namespace vesk::http
